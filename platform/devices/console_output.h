// platform/devices/: the devices behind the services: the console, and the PC model with its
// speaker paths (input device, virtual console, ALSA).
//
// Standard output as the host offers it: a terminal, a file, a pipe or the null device.
#pragma once

#include <memory>

#include "platform/dos_machine.h"

/// Standard output on descriptor `fd`: raw bytes, or code page 437 rendered as UTF-8 on a
/// terminal whose locale uses UTF-8.
std::unique_ptr<output_device> make_console_output(int fd);
