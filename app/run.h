// The DOS program: title box, help screen, command line, headings, scan and finish. It lives in
// app/ and scan/ and reaches the machine through platform/dos_services.h alone.
#pragma once

/// Runs the program on its `count` arguments (the program's name not among them). The run
/// ends through the exit service, with status 0 unless the stack runs out.
[[noreturn]] void twinspot_main(int count, char** arguments);
