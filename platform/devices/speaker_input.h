// The speaker path of the kernel's PC speaker driver.
#pragma once

#include <memory>

#include "platform/devices/speaker.h"

/// The kernel's PC speaker: the first character device in `dir` that takes tone events.
std::unique_ptr<speaker> open_input_speaker(const char* dir);
