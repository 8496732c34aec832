#include "platform/kernel/dos_names.h"

#include <array>
#include <cstring>

namespace {

void fill_field(const char*& from, char* field, int width) {
  int used = 0;
  while (*from != '\0' && *from != '.') {
    if (*from == '*') {
      while (used < width) field[used++] = '?';
    } else if (used < width) {
      field[used++] = fold_upper(*from);
    }
    ++from;
  }
  while (used < width) field[used++] = ' ';
}

// Every host name is checked once a listing: a table instead of a search of the punctuation.
struct dos_character_table {
  bool allowed[256] = {};
  constexpr dos_character_table() {
    for (int c = 0x80; c < 256; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (const char* at = "!#$%&'()-@^_`{}~"; *at != '\0'; ++at) {
      allowed[static_cast<unsigned char>(*at)] = true;
    }
  }
};

constexpr dos_character_table dos_characters;

// is_plain_character by a table: every name a search delivers is checked.
struct plain_character_table {
  bool plain[256] = {};
  constexpr plain_character_table() {
    for (int c = 0; c < 256; ++c) plain[c] = is_plain_character(static_cast<char>(c));
  }
};

constexpr plain_character_table plain_characters;

bool is_plain_byte(char c) {
  return plain_characters.plain[static_cast<unsigned char>(c)];
}

}  // namespace

bool is_dos_character(unsigned char c) {
  return dos_characters.allowed[c];
}

void to_fcb(const char* name, char fcb[11]) {
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
    std::memset(fcb, ' ', 11);
    std::memcpy(fcb, name, name[1] == '\0' ? 1 : 2);
    return;
  }
  fill_field(name, fcb, 8);
  if (*name == '.') ++name;
  fill_field(name, fcb + 8, 3);
}

// Only the padding ends a field: a blank inside a name ("EDIT X  EXE") is one of its characters,
// or the probe for "EDIT X.EXE" would find EDIT.EXE.
void from_fcb(const char fcb[11], char name[13]) {
  int base = 8;
  while (base > 0 && fcb[base - 1] == ' ') --base;
  int extension = 3;
  while (extension > 0 && fcb[8 + extension - 1] == ' ') --extension;
  std::memcpy(name, fcb, static_cast<std::size_t>(base));
  int length = base;
  if (extension > 0) {
    name[length++] = '.';
    std::memcpy(name + length, fcb + 8, static_cast<std::size_t>(extension));
    length += extension;
  }
  name[length] = '\0';
}

bool fcb_match(const char pattern[11], const char name[11]) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool fcb_match_name(const char pattern[11], const char* name) {
  char expanded[11];
  if (std::memcmp(pattern, "????????", 8) != 0) {
    to_fcb(name, expanded);
    return fcb_match(pattern, expanded);
  }
  // The extension is what follows the first dot ("." and ".." have none, as expanded), made
  // as fill_field makes it; once three characters are in, what follows changes nothing.
  const char* dot = std::strchr(name, '.');
  name = dot == nullptr ? "" : dot + 1;
  char extension[3] = {' ', ' ', ' '};
  for (int used = 0; used < 3 && *name != '\0' && *name != '.'; ++name) {
    if (*name == '*') {
      while (used < 3) extension[used++] = '?';
    } else {
      extension[used++] = fold_upper(*name);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (pattern[8 + i] != '?' && pattern[8 + i] != extension[i]) return false;
  }
  return true;
}

bool fcb_is_wild(const char fcb[11]) {
  return std::memchr(fcb, '?', 11) != nullptr;
}

bool is_dos_name(const char* name) {
  int base = 0;
  while (name[base] != '\0' && name[base] != '.') {
    if (!is_dos_character(static_cast<unsigned char>(name[base]))) return false;
    ++base;
  }
  if (base < 1 || base > 8) return false;
  if (name[base] == '\0') return true;
  const char* extension = name + base + 1;
  int length = 0;
  while (extension[length] != '\0') {
    if (!is_dos_character(static_cast<unsigned char>(extension[length]))) return false;
    ++length;
  }
  return length >= 1 && length <= 3;
}

bool is_settled_name(const char* name) {
  // The plain bytes that dos_upper keeps: one lookup a byte, since a drive asks of every name.
  static const auto settled = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
      table[c] =
          is_plain_character(static_cast<char>(c)) && dos_upper(static_cast<unsigned char>(c)) == c;
    }
    return table;
  }();
  if (name[0] == '.') return name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
  int dot = -1;
  int length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length == 12) return false;
    if (name[length] == '.') {
      if (dot >= 0) return false;
      dot = length;
    } else if (!settled[static_cast<unsigned char>(name[length])]) {
      return false;
    }
  }
  const int base = dot < 0 ? length : dot;
  const int extension = dot < 0 ? 0 : length - dot - 1;
  return fits_8_3(static_cast<std::size_t>(base), static_cast<std::size_t>(extension), dot >= 0);
}

// The scan's attribute queries name entries as searches delivered them, so nearly all are plain.
bool copy_plain_name(const char* name, char exact[13]) {
  if (name[0] == '.') {
    if (name[1] != '\0' && (name[1] != '.' || name[2] != '\0')) return false;
    std::memcpy(exact, name, name[1] == '\0' ? 2 : 3);
    return true;
  }
  int dot = -1;
  int length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length == 12) return false;
    if (name[length] == '.') {
      if (dot >= 0) return false;
      dot = length;
    } else if (!is_plain_byte(name[length])) {
      return false;
    }
    exact[length] = name[length];
  }
  exact[length] = '\0';
  const int base = dot < 0 ? length : dot;
  const int extension = dot < 0 ? 0 : length - dot - 1;
  return fits_8_3(static_cast<std::size_t>(base), static_cast<std::size_t>(extension), dot >= 0);
}
