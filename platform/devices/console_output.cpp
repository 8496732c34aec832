// Standard output: the bytes as DOS writes them, except where the character set says otherwise
// (on a terminal, by its locale), so that the box is drawn and not garbled.
#include "platform/devices/console_output.h"

#include <unistd.h>

#include <string>

#include "platform/base/write_all.h"

namespace {

class console_output : public output_device {
 public:
  console_output(int fd, console_charset charset) : fd_(fd) {
    terminal_ = isatty(fd) == 1;
    converted_ = choose_high_half(fd, charset, texts_);
  }

  int write(const char* bytes, std::size_t size) override {
    if (!converted_) return write_all(fd_, bytes, size);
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
    return write_all(fd_, rendered_.data(), rendered_.size());
  }

  bool is_terminal() override { return terminal_; }

 private:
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
