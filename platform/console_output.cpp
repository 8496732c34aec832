#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_machine.h"

namespace {

class console_output : public output_device {
 public:
  explicit console_output(int fd) : fd_(fd) {
    struct stat status;
    character_device_ = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
  }

  int write(const char* bytes, std::size_t size) override {
    while (size > 0) {
      ssize_t written = ::write(fd_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return 0;
  }

  bool is_character_device() override { return character_device_; }

 private:
  int fd_;
  bool character_device_ = false;
};

}  // namespace

std::unique_ptr<output_device> make_console_output(int fd) {
  return std::make_unique<console_output>(fd);
}
