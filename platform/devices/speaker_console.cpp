// The console tone of a Linux virtual console. The kernel ends each tone by itself after the
// time it was given, so the tone is asked for a tick at a time and a killed run falls silent.
#include "platform/devices/speaker_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr std::int64_t margin_ms = 60;

class console_speaker : public speaker {
 public:
  explicit console_speaker(int fd) : fd_(fd) {}
  ~console_speaker() override {
    stop(0);
    close(fd_);
  }

  const char* name() const override { return "console"; }

  void start(std::uint32_t divisor) override {
    divisor_ = divisor;
    request(divisor_, 2 * margin_ms);
  }

  void hold(std::int64_t until_ns) override {
    std::int64_t left_ms = (until_ns - monotonic_ns()) / 1'000'000;
    request(divisor_, (left_ms > 0 ? left_ms : 0) + margin_ms);
    sleep_until_ns(until_ns);
  }

  void stop(std::int64_t /*at_ns*/) override { request(0, 0); }

  void stop_from_signal() override { request(0, 0); }

 private:
  // The request packs the duration in milliseconds above the timer divisor.
  void request(std::uint32_t divisor, std::int64_t duration_ms) {
    unsigned long both =
        divisor == 0 ? 0 : (static_cast<unsigned long>(duration_ms) << 16) | divisor;
    ioctl(fd_, KDMKTONE, both);
  }

  int fd_;
  std::uint32_t divisor_ = 0;
};

// A line "B: SND=..." with a non-zero mask is a device that can sound.
bool lists_sound_device(const char* devices_list) {
  int fd = open(devices_list, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[4096];
  constexpr std::size_t most_bytes = 1 << 20;
  ssize_t got;
  while (text.size() < most_bytes && (got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  static const char key[] = "B: SND=";
  for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; ++at) {
    if (at != 0 && text[at - 1] != '\n') continue;
    std::size_t mask = at + sizeof key - 1;
    std::size_t end = text.find('\n', mask);
    std::string bits = text.substr(mask, end == std::string::npos ? end : end - mask);
    if (bits.find_first_not_of("0 ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<speaker> open_console_speaker(const char* devices_list, const char* console) {
  if (!lists_sound_device(devices_list)) return nullptr;
  int fd = open(console, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Only a virtual console knows its keyboard type; a stopped tone tests that we may sound it.
  char keyboard = 0;
  if (ioctl(fd, KDGKBTYPE, &keyboard) == 0 && ioctl(fd, KDMKTONE, 0UL) == 0)
    return std::make_unique<console_speaker>(fd);
  close(fd);
  return nullptr;
}
