// Standard output: the bytes as DOS writes them, except on a terminal that expects UTF-8, where
// the code page 437 characters are drawn as the characters they are.
#include "platform/devices/console_output.h"

#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <string>

#include "platform/base/cp437.h"

namespace {

// Asks the user's locale without leaving it installed, so that nothing else in the process
// changes its behaviour with the environment.
bool locale_uses_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

class console_output : public output_device {
 public:
  explicit console_output(int fd) : fd_(fd) {
    struct stat status;
    character_device_ = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
    utf8_ = isatty(fd) == 1 && locale_uses_utf8();
  }

  int write(const char* bytes, std::size_t size) override {
    if (!utf8_) return write_all(bytes, size);
    // One call still reaches the terminal as one write, so a tick is never split.
    rendered_.clear();
    for (std::size_t i = 0; i < size; ++i)
      append_cp437_as_utf8(rendered_, static_cast<unsigned char>(bytes[i]));
    return write_all(rendered_.data(), rendered_.size());
  }

  bool is_character_device() override { return character_device_; }

 private:
  int write_all(const char* bytes, std::size_t size) {
    while (size > 0) {
      ssize_t written = ::write(fd_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        // A terminal left non-blocking by another program is waited for, not given up on.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd ready = {fd_, POLLOUT, 0};
          if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return errno;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return 0;
  }

  int fd_;
  bool character_device_ = false;
  bool utf8_ = false;
  std::string rendered_;
};

}  // namespace

std::unique_ptr<output_device> make_console_output(int fd) {
  return std::make_unique<console_output>(fd);
}
