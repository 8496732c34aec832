#include "platform/devices/console_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/base/cp437.h"

namespace {

// Bytes 0x80-0xFF as ASCII: accented letters lose the accent; the lines and corners of the box
// characters 0xB3-0xDA keep their shape; what has no plain form (symbols, Greek, shades) is "?".
constexpr char ascii_half[129] =
    "CueaaaaceeeiiiAA"   // 0x80
    "E??ooouuyOU????f"   // 0x90
    "aiounN??????????"   // 0xA0
    "???|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++?????"   // 0xD0
    "????????????????"   // 0xE0
    "????????????????";  // 0xF0

bool is_utf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

high_half_texts ascii_texts() {
  high_half_texts texts;
  for (int i = 0; i < 128; ++i) texts[i] = std::string(1, ascii_half[i]);
  return texts;
}

// One code page 437 byte in `converter`'s set; empty when the set lacks it, or when the result
// holds a C1 byte, which some terminals that are not UTF-8 take as the start of a control.
std::string convert_one(iconv_t converter, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[16];
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1))
    return "";
  std::string text(out, static_cast<std::size_t>(out_at - out));
  for (char c : text) {
    auto value = static_cast<unsigned char>(c);
    if (value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F)) return "";
  }
  return text;
}

// The character set of the user's locale, asked without leaving the locale installed, so that
// nothing else in the process changes its behaviour with the environment. A locale that is
// named but not generated on the machine still says what the terminal expects, by its name;
// one named without a character set ("C", "POSIX", "de_DE") gives "" and so ASCII.
std::string locale_codeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* name = nl_langinfo(CODESET);
    if (name != nullptr) codeset = name;
  } else {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = std::getenv(variable);
      if (name == nullptr || *name == '\0') continue;
      const char* dot = std::strchr(name, '.');
      if (dot != nullptr) codeset.assign(dot + 1, std::strcspn(dot + 1, "@"));
      break;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

}  // namespace

char cp437_as_ascii(unsigned char byte) {
  return byte < 0x80 ? static_cast<char>(byte) : ascii_half[byte - 0x80];
}

high_half_texts texts_for_codeset(const char* codeset) {
  high_half_texts texts;
  if (is_utf8(codeset)) {
    for (int i = 0; i < 128; ++i)
      append_cp437_as_utf8(texts[i], static_cast<unsigned char>(0x80 + i));
    return texts;
  }
  texts = ascii_texts();
  if (*codeset == '\0') return texts;
  iconv_t converter = iconv_open(codeset, "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return texts;
  for (int i = 0; i < 128; ++i) {
    std::string converted = convert_one(converter, static_cast<unsigned char>(0x80 + i));
    if (!converted.empty()) texts[i] = converted;
  }
  iconv_close(converter);
  return texts;
}

bool choose_high_half(int fd, console_charset charset, high_half_texts& texts) {
  switch (charset) {
    case console_charset::utf8:
      texts = texts_for_codeset("UTF-8");
      return true;
    case console_charset::ascii:
      texts = ascii_texts();
      return true;
    case console_charset::cp437:
      return false;
    case console_charset::automatic:
      break;
  }
  if (isatty(fd) != 1) return false;
  texts = texts_for_codeset(locale_codeset().c_str());
  return true;
}
