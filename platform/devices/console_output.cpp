// Standard output: the bytes as DOS writes them, except where the character set says otherwise
// (on a terminal, by its locale), so that the box is drawn and not garbled.
#include "platform/devices/console_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

// A reader that went away (a pipe to head, a pager quit early) ends the run at once and
// silently, as it ends every other Unix tool. Only where the signal is blocked does the write
// error come back.
void end_as_broken_pipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  errno = EPIPE;
}

class console_output : public output_device {
 public:
  console_output(int fd, console_charset charset) : fd_(fd) {
    terminal_ = isatty(fd) == 1;
    converted_ = choose_high_half(fd, charset, texts_);
  }

  int write(const char* bytes, std::size_t size) override {
    if (!converted_) return write_all(bytes, size);
    // One call still reaches the terminal as one write, so a tick is never split.
    rendered_.clear();
    for (std::size_t i = 0; i < size; ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80) {
        rendered_ += static_cast<char>(byte);
      } else {
        rendered_ += texts_[byte - 0x80];
      }
    }
    return write_all(rendered_.data(), rendered_.size());
  }

  bool is_terminal() override { return terminal_; }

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
        if (errno == EPIPE) end_as_broken_pipe();
        return errno;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return 0;
  }

  int fd_;
  bool terminal_ = false;
  bool converted_ = false;
  high_half_texts texts_;
  std::string rendered_;
};

}  // namespace

std::unique_ptr<output_device> make_console_output(int fd, console_charset charset) {
  return std::make_unique<console_output>(fd, charset);
}
