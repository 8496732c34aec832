// The title box that opens every run and the help screen.
#pragma once

void write_title_box();
void write_help_screen();
