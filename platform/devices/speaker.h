// The sound paths behind the modelled PC's speaker. Each opener returns nullptr when its path is
// not there; none prints, needs root or blocks.
#pragma once

#include <cstdint>
#include <memory>

/// The PC's timer input clock: a divisor D sounds 1193182 / D Hz.
inline constexpr std::uint32_t timer_clock_hz = 1193182;

class speaker {
 public:
  virtual ~speaker() = default;
  /// What this speaker is, for the tests: "input device", "console" or "alsa".
  virtual const char* name() const = 0;
  /// Starts the tone of timer divisor `divisor` (1-65535), or retunes a sounding one.
  virtual void start(std::uint32_t divisor) = 0;
  /// Keeps the tone sounding until the monotonic time `until_ns`, then returns.
  virtual void hold(std::int64_t until_ns) = 0;
  /// Ends the tone, which the modelled clock counts as ended at the monotonic time `at_ns` (not
  /// after now); a speaker that plays in real time simply stops.
  virtual void stop(std::int64_t at_ns) = 0;
  /// Ends the tone from a signal handler, with async-signal-safe calls only.
  virtual void stop_from_signal() = 0;
};

/// Where the openers look; the defaults are the host's own places.
struct speaker_places {
  const char* input_dir = "/dev/input/by-path";
  const char* input_devices_list = "/proc/bus/input/devices";
  const char* console = "/dev/tty";
  const char* alsa_device = "default";  // nullptr: ALSA is not tried
  const char* sound_dir = "/dev/snd";   // where the sound cards' playback devices show
};

/// The first of the input device, the console tone and ALSA that opens, in that order.
std::unique_ptr<speaker> open_first_speaker(const speaker_places& places);

std::int64_t monotonic_ns();
/// Sleeps until the monotonic time `until_ns`.
void sleep_until_ns(std::int64_t until_ns);
