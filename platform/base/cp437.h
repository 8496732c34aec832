// platform/base/: what every layer shares: the code page 437 table and little-endian fields.
//
// Code page 437, the character set of DOS names and of the program's screen: its bytes as
// Unicode characters, and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// The Unicode character of the code page 437 byte `byte` (the ASCII half maps to itself).
std::uint32_t cp437_character(unsigned char byte);
/// The code page 437 byte of the Unicode character `character`, or -1 when it has none.
int cp437_byte(std::uint32_t character);

/// Appends the UTF-8 form of the Unicode character `character` (below 0x110000) to `out`.
void append_utf8(std::string& out, std::uint32_t character);
/// Appends the UTF-8 form of the code page 437 byte `byte` to `out`.
void append_cp437_as_utf8(std::string& out, unsigned char byte);
/// `length` bytes of code page 437 text as UTF-8.
std::string cp437_to_utf8(const char* text, std::size_t length);

/// Decodes one UTF-8 character of 2-4 bytes at `at` (`left` bytes remain), strictly: no overlong
/// form, no surrogate, nothing above U+10FFFF. Returns its length, or 0 when the bytes are not
/// a character. The one UTF-8 decoder: every host name, argument and report goes through it.
std::size_t decode_utf8(const unsigned char* at, std::size_t left, std::uint32_t& character);
/// Writes the code page 437 form of `length` bytes of UTF-8 into `out` (room for `length`
/// bytes). Returns the length written, or -1 when the text is not valid UTF-8 or holds a
/// character code page 437 lacks.
int utf8_to_cp437(const char* text, std::size_t length, char* out);

/// DOS's file-name upper case for code page 437, the one rule by which every drive forms a DOS
/// name and every lookup compares names: a-z to A-Z, the accented small letters to their
/// capitals (ü→Ü, é→É, ä→Ä, å→Å, ç→Ç, æ→Æ, ö→Ö, ñ→Ñ), those the code page has no capital
/// for to the plain capital (â à á→A, ê ë è→E, ï î ì í→I, ô ò ó→O, û ù ú→U, ÿ→Y); every
/// other byte unchanged.
inline unsigned char dos_upper(unsigned char byte) {
  extern const std::array<unsigned char, 256> dos_upper_table;
  return dos_upper_table[byte];
}
