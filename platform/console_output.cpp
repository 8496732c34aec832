// Standard output: the bytes as DOS writes them, except on a terminal that expects UTF-8, where
// the code page 437 characters are drawn as the characters they are.
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <string>

#include "platform/host_machine.h"

namespace {

// Code points of code page 437, bytes 0x80 to 0xFF.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Appends the UTF-8 form of `byte`; every code point of the table fits in three bytes.
void append_utf8(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  char16_t code = cp437_high[byte - 0x80];
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
}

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
      append_utf8(rendered_, static_cast<unsigned char>(bytes[i]));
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
