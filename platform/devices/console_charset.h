// What the bytes 0x80-0xFF of code page 437 become on standard output: raw bytes, UTF-8, a
// terminal's own 8-bit character set, or plain ASCII.
#pragma once

#include <array>
#include <string>

enum class console_charset {
  automatic,  // a terminal's locale decides (UTF-8, its 8-bit set, or ASCII); raw elsewhere
  utf8,       // code page 437 rendered as UTF-8 wherever the output goes
  cp437,      // the raw bytes wherever the output goes
  ascii,      // the box as + - = |, letters without their accents, anything else "?"
};

/// The text each byte 0x80-0xFF is written as, indexed by the byte less 0x80.
using high_half_texts = std::array<std::string, 128>;

/// The plain ASCII stand-in for the code page 437 byte `byte` (0x80 and up): a line of the box
/// as "+", "-", "=" or "|", an accented letter as its plain letter, anything else as "?".
char cp437_as_ascii(unsigned char byte);

/// The texts for `charset` on descriptor `fd`. Returns false when the raw bytes go out.
bool choose_high_half(int fd, console_charset charset, high_half_texts& texts);

/// The texts for a terminal whose locale's character set is `codeset` (as nl_langinfo names
/// it): UTF-8, or each byte converted by iconv where the set has it, else its ASCII stand-in.
high_half_texts texts_for_codeset(const char* codeset);
