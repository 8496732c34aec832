#include "platform/kernel/listing_key.h"

#include <cstring>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Applies ".." to the key: drops its last component, or, where a relative key has none left
// (or only ".." components), records the climb above the current directory.
void climb(listing_key& key) {
  std::size_t last = key.text.rfind('\\');
  bool has_component = last != std::string::npos && last >= key.base;
  if (has_component && key.text.compare(last + 1, std::string::npos, "..") != 0) {
    key.text.resize(last);
  } else if (!key.absolute) {
    key.text += "\\..";
  }
}

}  // namespace

bool canonical_key(const char* text, std::size_t length, int logged_drive, listing_key& key) {
  key.drive = logged_drive;
  std::size_t at = 0;
  if (length >= 2 && text[1] == ':') {
    if (!is_drive_letter(text[0])) return false;
    key.drive = fold_upper(text[0]) - 'A';
    at = 2;
  }
  key.absolute = at < length && is_separator(text[at]);
  key.text.reserve(length + 3);
  key.text.assign(1, static_cast<char>('A' + key.drive));
  key.text += key.absolute ? '\\' : '.';
  key.base = key.text.size();
  while (at < length) {
    while (at < length && is_separator(text[at])) ++at;
    std::size_t end = at;
    while (end < length && !is_separator(text[end])) ++end;
    std::size_t size = end - at;
    if (size == 2 && text[at] == '.' && text[at + 1] == '.') {
      climb(key);
    } else if (size > 0 && !(size == 1 && text[at] == '.')) {
      // Written in place: a deep path is keyed once a directory, a character at a time.
      const std::size_t from = key.text.size();
      key.text.resize(from + 1 + size);
      char* out = key.text.data() + from;
      *out++ = '\\';
      for (std::size_t i = at; i < end; ++i) *out++ = fold_name(text[i]);
    }
    at = end;
  }
  return true;
}

std::string child_key(const std::string& parent, const char* name) {
  std::string key = parent;
  key += '\\';
  for (const char* at = name; *at != '\0'; ++at) key += fold_name(*at);
  return key;
}

// Searched from the end: the directory text before the name is the longer part.
const char* dos_name_part(const char* path) {
  const char* start = path;
  if (path[0] != '\0' && path[1] == ':') start = path + 2;
  const char* name = start + std::strlen(start);
  while (name > start && name[-1] != '\\' && name[-1] != '/') --name;
  return name;
}
