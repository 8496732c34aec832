// The kernel's PC speaker driver offers the speaker as an input device that takes tone events.
#include "platform/devices/speaker_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

class input_speaker : public speaker {
 public:
  explicit input_speaker(int fd) : fd_(fd) {}
  ~input_speaker() override {
    stop(0);
    close(fd_);
  }

  const char* name() const override { return "input device"; }

  void start(std::uint32_t divisor) override { send((timer_clock_hz + divisor / 2) / divisor); }

  void hold(std::int64_t until_ns) override { sleep_until_ns(until_ns); }

  void stop(std::int64_t /*at_ns*/) override { send(0); }

  void stop_from_signal() override { send(0); }

 private:
  // The event's time is ignored by the kernel; a full device is not worth waiting for.
  void send(std::uint32_t frequency_hz) {
    input_event event = {};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<int>(frequency_hz);
    while (::write(fd_, &event, sizeof event) < 0 && errno == EINTR) {
    }
  }

  int fd_;
};

bool takes_tones(int fd) {
  unsigned char bits[SND_MAX / 8 + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
  return (bits[SND_TONE / 8] >> (SND_TONE % 8)) & 1;
}

// A character device that announces tone events, asked through a descriptor open for reading
// only: a device that cannot sound is never opened for writing.
bool announces_tones(const std::string& path, dev_t& device) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tones = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && takes_tones(fd);
  device = status.st_rdev;
  close(fd);
  return tones;
}

// Opened for writing without blocking, so that a device that would make us wait is passed over;
// the node must still be the device that announced the tones.
int open_tone_device(const std::string& path) {
  dev_t announced = 0;
  if (!announces_tones(path, announced)) return -1;
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == announced) return fd;
  close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<speaker> open_input_speaker(const char* dir) {
  DIR* listing = opendir(dir);
  if (listing == nullptr) return nullptr;
  std::vector<std::string> names;
  constexpr std::size_t most_names = 1024;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    if (names.size() == most_names) break;
    names.emplace_back(entry->d_name);
  }
  closedir(listing);
  // The same device every run, whatever order the directory lists them in.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int fd = open_tone_device(std::string(dir) + "/" + name);
    if (fd >= 0) return std::make_unique<input_speaker>(fd);
  }
  return nullptr;
}
