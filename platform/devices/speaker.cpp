#include "platform/devices/speaker.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/devices/speaker_alsa.h"
#include "platform/devices/speaker_console.h"
#include "platform/devices/speaker_input.h"

std::unique_ptr<speaker> open_first_speaker(const speaker_places& places) {
  if (auto found = open_input_speaker(places.input_dir)) return found;
  if (auto found = open_console_speaker(places.input_devices_list, places.console)) return found;
  if (places.alsa_device == nullptr) return nullptr;
  // Loading and configuring ALSA costs a run more than a millisecond, so the default device is
  // first looked for where it could come from; a device asked for by name is simply tried.
  if (std::strcmp(places.alsa_device, "default") == 0 &&
      !alsa_default_may_sound(places.sound_dir, alsa_configs())) {
    return nullptr;
  }
  return open_alsa_speaker(places.alsa_device);
}

std::int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_until_ns(std::int64_t until_ns) {
  if (until_ns <= 0) return;
  timespec until = {static_cast<time_t>(until_ns / 1'000'000'000),
                    static_cast<long>(until_ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
