// DOS names and patterns: the 11-character FCB form, matching, and what counts as an 8.3 name.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/base/cp437.h"

/// True for the ASCII letters that name drives, in either case.
inline bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// Folds the ASCII letters a-z to A-Z; every other byte stays.
inline char fold_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

/// Folds one byte of a name as the kernel compares names: by DOS's upper-case table, so that
/// "über" names ÜBER as "tetris" names TETRIS.
inline char fold_name(char c) {
  return static_cast<char>(dos_upper(static_cast<unsigned char>(c)));
}

/// Expands a name or pattern into FCB form: 8 name and 3 extension characters, blank-padded,
/// "*" filling the rest of its field with "?", letters folded to upper case. "." and ".." keep
/// their dots. A name longer than its field is cut, as DOS cuts it.
void to_fcb(const char* name, char fcb[11]);
/// The name an FCB form stands for: "FOO     EXE" gives "FOO.EXE"; only trailing blanks are
/// padding, so "EDIT X  EXE" gives "EDIT X.EXE".
void from_fcb(const char fcb[11], char name[13]);
/// True when the expanded `name` matches the expanded `pattern` ("?" matches anything).
bool fcb_match(const char pattern[11], const char name[11]);
/// True when `name`, expanded, matches the expanded `pattern`: fcb_match(pattern, to_fcb(name)),
/// without expanding the base of a name when the pattern takes any base ("*.COM").
bool fcb_match_name(const char pattern[11], const char* name);
/// True when the expanded pattern holds a "?".
bool fcb_is_wild(const char fcb[11]);
/// True for the bytes a DOS name may hold: letters, digits, 0x80 and up and ! # $ % & ' ( ) - @
/// ^ _ ` { } ~.
bool is_dos_character(unsigned char c);
/// True when `name` (already upper case) is a valid 8.3 name: 1-8 characters, an optional dot
/// and 1-3 characters, from the DOS set (letters, digits, bytes 0x80 and up and the punctuation
/// DOS allows).
bool is_dos_name(const char* name);
/// The bytes that keep a name from naming an entry of one directory: separators, the drive
/// colon and the wild cards.
inline constexpr char path_characters[] = "\\/:*?";

/// True for the bytes an 8.3 name keeps through expansion to FCB form and back, the dot aside:
/// every byte but NUL, the dot, a blank, the wild cards and the lower-case letters.
constexpr bool is_plain_character(char c) {
  return c != '\0' && c != '.' && c != ' ' && c != '*' && c != '?' && !(c >= 'a' && c <= 'z');
}

/// True when a base of `base` characters and, after a dot when `dotted`, an extension of
/// `extension` make the 8.3 shape: a base of 1-8 and an extension of 1-3.
inline bool fits_8_3(std::size_t base, std::size_t extension, bool dotted) {
  return base >= 1 && base <= 8 && (!dotted || (extension >= 1 && extension <= 3));
}

/// Copies `name` into `exact` when it is already what expanding it to FCB form and back makes of
/// it: "." or "..", or an 8.3 name without lower-case letters, blanks or wild cards.
bool copy_plain_name(const char* name, char exact[13]);
/// True when `name` is plain (copy_plain_name gives it back unchanged) and dos_upper changes
/// none of its bytes: the name every lookup of it uses, folded or not.
bool is_settled_name(const char* name);

/// The first 8 bytes of a name zero-padded to 13 bytes, as a number that orders as the bytes
/// do (a zero sorts before every byte a name holds). Read whole and swapped: sorts and
/// searches by halves compare each name many times.
inline std::uint64_t name_high_key(const char* name) {
  std::uint64_t value;
  std::memcpy(&value, name, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}
/// The last 5 bytes of a name zero-padded to 13 bytes, likewise.
inline std::uint64_t name_low_key(const char* name) {
  std::uint32_t value;
  std::memcpy(&value, name + 8, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
  return (static_cast<std::uint64_t>(value) << 8) | static_cast<unsigned char>(name[12]);
}
