// The speaker path of the sound card, through ALSA.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/speaker.h"

/// A square wave on the ALSA playback device `device`; always nullptr when built without ALSA.
std::unique_ptr<speaker> open_alsa_speaker(const char* device);

/// False when ALSA's default device cannot sound, told without loading the library: no playback
/// device under `sound_dir` and none of `configs` (files, or folders holding an entry) there to
/// define another default. The library's own configuration gives no default but a card's.
bool alsa_default_may_sound(const char* sound_dir, const std::vector<std::string>& configs);

/// The configuration files and folders ALSA reads besides its own, for this environment.
std::vector<std::string> alsa_configs();
