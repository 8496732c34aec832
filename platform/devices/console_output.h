// platform/devices/: the devices behind the services: the console, and the PC model with its
// speaker paths (input device, virtual console, ALSA).
//
// Standard output as the host offers it: a terminal, a file, a pipe or the null device.
#pragma once

#include <memory>

#include "platform/devices/console_charset.h"
#include "platform/dos_machine.h"

/// Standard output on descriptor `fd`, rendered as `charset` says. A reader that has gone away
/// ends the process as the pipe signal does.
std::unique_ptr<output_device> make_console_output(
    int fd, console_charset charset = console_charset::automatic);
