// Standard output: the bytes as DOS writes them, except on a terminal that expects UTF-8, where
// the code page 437 characters are drawn as the characters they are.
#include "platform/devices/console_output.h"

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/cp437.h"
#include "platform/base/write_all.h"

namespace {

// "en_US.UTF-8", "C.utf8": the codeset part of a locale's name.
bool names_utf8(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

// Asks the user's locale without leaving it installed, so that nothing else in the process
// changes its behaviour with the environment. A locale that is named but not generated on the
// machine still says what the terminal expects, by its name.
bool locale_uses_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  } else {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = std::getenv(variable);
      if (name == nullptr || *name == '\0') continue;
      utf8 = names_utf8(name);
      break;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

enum class rendering { raw, utf8, no_c1 };

rendering choose_rendering(int fd, console_charset charset) {
  switch (charset) {
    case console_charset::utf8:
      return rendering::utf8;
    case console_charset::cp437:
      return rendering::raw;
    case console_charset::automatic:
      break;
  }
  if (isatty(fd) != 1) return rendering::raw;
  // Some terminals that are not UTF-8 take the C1 byte 0x9B as the start of a control sequence.
  return locale_uses_utf8() ? rendering::utf8 : rendering::no_c1;
}

class console_output : public output_device {
 public:
  console_output(int fd, console_charset charset) : fd_(fd) {
    terminal_ = isatty(fd) == 1;
    rendering_ = choose_rendering(fd, charset);
  }

  int write(const char* bytes, std::size_t size) override {
    if (rendering_ == rendering::raw) return write_all(fd_, bytes, size);
    // One call still reaches the terminal as one write, so a tick is never split.
    rendered_.clear();
    for (std::size_t i = 0; i < size; ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (rendering_ == rendering::utf8) {
        append_cp437_as_utf8(rendered_, byte);
      } else {
        rendered_ += byte >= 0x80 && byte <= 0x9F ? '?' : static_cast<char>(byte);
      }
    }
    return write_all(fd_, rendered_.data(), rendered_.size());
  }

  bool is_terminal() override { return terminal_; }

 private:
  int fd_;
  bool terminal_ = false;
  rendering rendering_ = rendering::raw;
  std::string rendered_;
};

}  // namespace

std::unique_ptr<output_device> make_console_output(int fd, console_charset charset) {
  return std::make_unique<console_output>(fd, charset);
}
