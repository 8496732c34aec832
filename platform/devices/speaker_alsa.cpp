// The sound card as the speaker: a square wave of the timer's frequency on ALSA's playback
// device, written as the modelled clock runs, so that the tone lasts as long as the gate is open.
// The library is loaded when a tone is first asked for, not at start-up: most runs never sound
// (--no-tone, --json, a PC speaker found first), and loading it costs every run its share.
#include "platform/devices/speaker_alsa.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#if TWINSPOT_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>

#include "platform/base/library_calls.h"

namespace {

// The calls the speaker makes, looked up in the library once.
struct alsa_calls {
  decltype(&snd_lib_error_set_handler) set_error_handler = nullptr;
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_set_params) set_params = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
  decltype(&snd_pcm_drop) drop = nullptr;
  decltype(&snd_pcm_prepare) prepare = nullptr;
  decltype(&snd_pcm_writei) writei = nullptr;
  decltype(&snd_pcm_wait) wait = nullptr;
  decltype(&snd_pcm_recover) recover = nullptr;
  decltype(&snd_pcm_state) state = nullptr;
  decltype(&snd_pcm_start) start = nullptr;
  decltype(&snd_pcm_delay) delay = nullptr;
  decltype(&snd_pcm_avail_update) avail_update = nullptr;
  decltype(&snd_pcm_drain) drain = nullptr;
};

// The library's calls, or nullptr when it is not installed (it is only recommended) or lacks one.
const alsa_calls* load_alsa() {
  static alsa_calls calls;
  static const alsa_calls* const loaded =
      load_library_calls("libasound.so.2", calls, [](void* library, alsa_calls& to) {
        return look_up_call(library, "snd_lib_error_set_handler", to.set_error_handler) &&
               look_up_call(library, "snd_pcm_open", to.open) &&
               look_up_call(library, "snd_pcm_set_params", to.set_params) &&
               look_up_call(library, "snd_pcm_close", to.close) &&
               look_up_call(library, "snd_pcm_drop", to.drop) &&
               look_up_call(library, "snd_pcm_prepare", to.prepare) &&
               look_up_call(library, "snd_pcm_writei", to.writei) &&
               look_up_call(library, "snd_pcm_wait", to.wait) &&
               look_up_call(library, "snd_pcm_recover", to.recover) &&
               look_up_call(library, "snd_pcm_state", to.state) &&
               look_up_call(library, "snd_pcm_start", to.start) &&
               look_up_call(library, "snd_pcm_delay", to.delay) &&
               look_up_call(library, "snd_pcm_avail_update", to.avail_update) &&
               look_up_call(library, "snd_pcm_drain", to.drain);
      });
  return loaded;
}

constexpr unsigned rate_hz = 48000;
constexpr unsigned latency_us = 100000;
constexpr std::int16_t level = 8000;
// How long the end of a tone may take to play out before it is cut off.
constexpr std::int64_t most_drain_ns = 1'000'000'000;

// ALSA reports trouble on standard error by default; the tone is never worth a message.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

class alsa_speaker : public speaker {
 public:
  alsa_speaker(const alsa_calls& alsa, snd_pcm_t* pcm) : alsa_(alsa), pcm_(pcm) {}
  ~alsa_speaker() override {
    stop(monotonic_ns());
    alsa_.close(pcm_);
  }

  const char* name() const override { return "alsa"; }

  void start(std::uint32_t divisor) override {
    if (!sounding_) {
      alsa_.drop(pcm_);
      alsa_.prepare(pcm_);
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
      snd_pcm_sframes_t written = alsa_.writei(pcm_, samples, count);
      if (written > 0) {
        frames_ += static_cast<std::uint64_t>(written);
        continue;
      }
      std::int64_t left_ns = give_up_ns - monotonic_ns();
      if (left_ns <= 0) return;
      if (written == -EAGAIN) {
        alsa_.wait(pcm_, static_cast<int>(left_ns / 1'000'000) + 1);
      } else if (alsa_.recover(pcm_, static_cast<int>(written), 1) < 0) {
        return;
      }
    }
  }

  // Lets what was written play to its end, for no longer than the device's latency plus a little.
  void play_out() {
    if (alsa_.state(pcm_) == SND_PCM_STATE_PREPARED && frames_ > 0) alsa_.start(pcm_);
    snd_pcm_sframes_t queued = 0;
    if (alsa_.delay(pcm_, &queued) < 0 || queued < 0) queued = 0;
    std::int64_t wait_ns = static_cast<std::int64_t>(queued) * 1'000'000'000 / rate_hz + 20'000'000;
    std::int64_t until_ns = monotonic_ns() + std::min(wait_ns, most_drain_ns);
    while (alsa_.state(pcm_) == SND_PCM_STATE_RUNNING && monotonic_ns() < until_ns) {
      alsa_.avail_update(pcm_);
      sleep_until_ns(std::min(until_ns, monotonic_ns() + 5'000'000));
    }
    alsa_.drain(pcm_);
    alsa_.drop(pcm_);
  }

  const alsa_calls& alsa_;
  snd_pcm_t* pcm_;
  bool sounding_ = false;
  double frequency_hz_ = 0;
  std::int64_t start_ns_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<speaker> open_alsa_speaker(const char* device) {
  const alsa_calls* alsa = load_alsa();
  if (alsa == nullptr) return nullptr;
  alsa->set_error_handler(ignore_alsa_error);
  snd_pcm_t* pcm = nullptr;
  if (alsa->open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (alsa->set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate_hz, 1,
                       latency_us) < 0) {
    alsa->close(pcm);
    return nullptr;
  }
  return std::make_unique<alsa_speaker>(*alsa, pcm);
}

#else

std::unique_ptr<speaker> open_alsa_speaker(const char* /*device*/) {
  return nullptr;
}

#endif

namespace {

// True when the folder `path` holds an entry for which `wanted(name)` holds; false when it
// cannot be read.
template <typename test>
bool holds_entry(const char* path, test wanted) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (wanted(entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// A playback device's node is pcmC<card>D<device>p; capture ones end in c.
bool holds_playback_device(const char* sound_dir) {
  return holds_entry(sound_dir, [](const char* name) {
    const std::size_t length = std::strlen(name);
    return length > 4 && std::strncmp(name, "pcmC", 4) == 0 && name[length - 1] == 'p';
  });
}

// A file that exists, or a folder that holds an entry.
bool is_config_there(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return true;
  return holds_entry(path.c_str(), [](const char* name) {
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  });
}

}  // namespace

bool alsa_default_may_sound(const char* sound_dir, const std::vector<std::string>& configs) {
  if (holds_playback_device(sound_dir)) return true;
  for (const std::string& config : configs) {
    if (is_config_there(config)) return true;
  }
  return false;
}

std::vector<std::string> alsa_configs() {
  std::vector<std::string> configs = {"/etc/asound.conf", "/etc/alsa/conf.d",
                                      "/usr/share/alsa/alsa.conf.d"};
  // A path list in place of the library's own configuration: each file of it counts.
  if (const char* replaced = std::getenv("ALSA_CONFIG_PATH")) {
    std::string list = replaced;
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) configs.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') configs.push_back(std::string(home) + "/.asoundrc");
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && *config_home != '\0') {
    configs.push_back(std::string(config_home) + "/alsa/asoundrc");
  } else if (home != nullptr && *home != '\0') {
    configs.push_back(std::string(home) + "/.config/alsa/asoundrc");
  }
  return configs;
}
