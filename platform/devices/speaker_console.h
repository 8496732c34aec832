// The speaker path of a Linux virtual console's tone.
#pragma once

#include <memory>

#include "platform/devices/speaker.h"

/// The console tone of the virtual console `console`, only when `devices_list` shows a device
/// with sound events: the console accepts the request whether or not a speaker exists.
std::unique_ptr<speaker> open_console_speaker(const char* devices_list, const char* console);
