// The real providers of the host program: the console or file behind standard output, the
// modelled PC with its speaker, and the drives.
#pragma once

#include <memory>

#include "platform/dos_drive.h"
#include "platform/dos_machine.h"

/// Standard output on descriptor `fd`: raw bytes, or code page 437 rendered as UTF-8 on a
/// terminal whose locale uses UTF-8.
std::unique_ptr<output_device> make_console_output(int fd);

/// The modelled PC: timer channel 2, the speaker gate and the BIOS clock, sounding through the
/// first speaker the host offers, or silently and without waiting when it offers none.
std::unique_ptr<pc_ports> make_pc_model();
