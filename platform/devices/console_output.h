// platform/devices/: the devices behind the services: the console, and the PC model with its
// speaker paths (input device, virtual console, ALSA).
//
// Standard output as the host offers it: a terminal, a file, a pipe or the null device.
#pragma once

#include <memory>

#include "platform/dos_machine.h"

enum class console_charset {
  automatic,  // UTF-8 on a terminal whose locale uses it, raw elsewhere (0x80-0x9F as "?" on
              // any other terminal)
  utf8,       // code page 437 rendered as UTF-8 wherever the output goes
  cp437,      // the raw bytes wherever the output goes
};

/// Standard output on descriptor `fd`, rendered as `charset` says. A reader that has gone away
/// ends the process as the pipe signal does.
std::unique_ptr<output_device> make_console_output(
    int fd, console_charset charset = console_charset::automatic);
