// The speaker path of the sound card, through ALSA.
#pragma once

#include <memory>

#include "platform/devices/speaker.h"

/// A square wave on the ALSA playback device `device`; always nullptr when built without ALSA.
std::unique_ptr<speaker> open_alsa_speaker(const char* device);
