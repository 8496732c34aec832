// The sound card as the speaker: a square wave of the timer's frequency on ALSA's playback
// device, written as the modelled clock runs, so that the tone lasts as long as the gate is open.
#include "platform/devices/speaker.h"

#if TWINSPOT_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>

namespace {

constexpr unsigned rate_hz = 48000;
constexpr unsigned latency_us = 100000;
constexpr std::int16_t level = 8000;
// How long the end of a tone may take to play out before it is cut off.
constexpr std::int64_t most_drain_ns = 1'000'000'000;

// ALSA reports trouble on standard error by default; the tone is never worth a message.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

class alsa_speaker : public speaker {
 public:
  explicit alsa_speaker(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~alsa_speaker() override {
    stop(monotonic_ns());
    snd_pcm_close(pcm_);
  }

  const char* name() const override { return "alsa"; }

  void start(std::uint32_t divisor) override {
    if (!sounding_) {
      snd_pcm_drop(pcm_);
      snd_pcm_prepare(pcm_);
      start_ns_ = monotonic_ns();
      frames_ = 0;
      sounding_ = true;
    }
    frequency_hz_ = static_cast<double>(timer_clock_hz) / divisor;
  }

  void hold(std::int64_t until_ns) override {
    if (sounding_) write_until(frames_at(until_ns), until_ns);
    sleep_until_ns(until_ns);
  }

  // The wave ends where the modelled clock says the gate closed, however late the host woke us.
  void stop(std::int64_t at_ns) override {
    if (!sounding_) return;
    sounding_ = false;
    write_until(frames_at(at_ns), monotonic_ns() + most_drain_ns / 4);
    play_out();
  }

  // Closing the device, as the ending process does, silences it.
  void stop_from_signal() override {}

 private:
  std::uint64_t frames_at(std::int64_t time_ns) const {
    if (time_ns <= start_ns_) return 0;
    return static_cast<std::uint64_t>(time_ns - start_ns_) * rate_hz / 1'000'000'000;
  }

  // The wave is a function of the frame's number, so a chunk that could not be written is simply
  // written again; above the highest frequency the card can carry, the frames are silent.
  void fill(std::int16_t* samples, std::size_t count) const {
    double half_periods_per_frame = 2.0 * frequency_hz_ / rate_hz;
    bool audible = frequency_hz_ < rate_hz / 2;
    for (std::size_t i = 0; i < count; ++i) {
      auto half =
          static_cast<std::uint64_t>(static_cast<double>(frames_ + i) * half_periods_per_frame);
      samples[i] = !audible ? 0 : (half & 1) ? static_cast<std::int16_t>(-level) : level;
    }
  }

  // Writes the wave up to frame `target`, waiting for room no later than `give_up_ns`.
  void write_until(std::uint64_t target, std::int64_t give_up_ns) {
    std::int16_t samples[1024];
    while (frames_ < target) {
      std::size_t count = std::min<std::uint64_t>(target - frames_, std::size(samples));
      fill(samples, count);
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, count);
      if (written > 0) {
        frames_ += static_cast<std::uint64_t>(written);
        continue;
      }
      std::int64_t left_ns = give_up_ns - monotonic_ns();
      if (left_ns <= 0) return;
      if (written == -EAGAIN) {
        snd_pcm_wait(pcm_, static_cast<int>(left_ns / 1'000'000) + 1);
      } else if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
        return;
      }
    }
  }

  // Lets what was written play to its end, for no longer than the device's latency plus a little.
  void play_out() {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && frames_ > 0) snd_pcm_start(pcm_);
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm_, &queued) < 0 || queued < 0) queued = 0;
    std::int64_t wait_ns = static_cast<std::int64_t>(queued) * 1'000'000'000 / rate_hz + 20'000'000;
    std::int64_t until_ns = monotonic_ns() + std::min(wait_ns, most_drain_ns);
    while (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && monotonic_ns() < until_ns) {
      snd_pcm_avail_update(pcm_);
      sleep_until_ns(std::min(until_ns, monotonic_ns() + 5'000'000));
    }
    snd_pcm_drain(pcm_);
    snd_pcm_drop(pcm_);
  }

  snd_pcm_t* pcm_;
  bool sounding_ = false;
  double frequency_hz_ = 0;
  std::int64_t start_ns_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<speaker> open_alsa_speaker(const char* device) {
  snd_lib_error_set_handler(ignore_alsa_error);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate_hz, 1,
                         latency_us) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<alsa_speaker>(pcm);
}

#else

std::unique_ptr<speaker> open_alsa_speaker(const char* /*device*/) {
  return nullptr;
}

#endif
