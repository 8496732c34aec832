#include "platform/kernel/dos_aliases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"

namespace {

struct alias_parts {
  std::string stem;  // at most 6 characters
  std::string extension;
};

std::string dos_characters(std::string text) {
  for (char& c : text) {
    if (!is_dos_character(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

// ".bashrc" has no extension: leading dots go before the last dot is looked for. A name of
// nothing but dots and blanks keeps a stem of "_".
alias_parts parts_of(std::string_view form) {
  std::string kept;
  kept.reserve(form.size());
  for (char c : form) {
    if (c != ' ' && !(c == '.' && kept.empty())) kept += fold_name(c);
  }
  const std::size_t dot = kept.rfind('.');
  std::string base = kept.substr(0, dot);
  base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
  alias_parts parts;
  parts.stem = dos_characters(base.substr(0, 6));
  if (parts.stem.empty()) parts.stem = "_";
  if (dot != std::string::npos) parts.extension = dos_characters(kept.substr(dot + 1, 3));
  return parts;
}

std::string alias_text(const std::string& base, int number, const std::string& extension) {
  std::string alias = base + '~' + std::to_string(number);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

// The first number with more digits than `number`.
int next_width(int number) {
  int limit = 10;
  while (limit <= number) limit *= 10;
  return limit;
}

}  // namespace

bool dos_name_of(std::string_view form, char out[13]) {
  if (form.empty() || form.size() > 12) return false;
  char name[13];
  for (std::size_t i = 0; i < form.size(); ++i) name[i] = fold_name(form[i]);
  name[form.size()] = '\0';
  if (!is_dos_name(name)) return false;
  std::memcpy(out, name, form.size() + 1);
  return true;
}

std::string cp437_form(std::string_view utf8, bool& lossy) {
  std::string form;
  form.reserve(utf8.size());
  lossy = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    if (bytes[at] < 0x80) {
      form += utf8[at++];
      continue;
    }
    std::uint32_t character = 0;
    const std::size_t used = decode_utf8(bytes + at, utf8.size() - at, character);
    const int byte = used == 0 ? -1 : cp437_byte(character);
    if (byte < 0) {
      form += '_';
      lossy = true;
      at += used == 0 ? 1 : used;
    } else {
      form += static_cast<char>(byte);
      at += used;
    }
  }
  return form;
}

int alias_numbers::first_unused(const std::string& base, const std::string& extension, int number) {
  int free = number;
  for (auto at = used_.find(alias_text(base, free, extension)); at != used_.end();
       at = used_.find(alias_text(base, free, extension))) {
    free = at->second;
  }
  while (number != free) {
    auto at = used_.find(alias_text(base, number, extension));
    number = at->second;
    at->second = free;
  }
  return free;
}

// The digits of N decide how much of the stem stands before it: names of different stems
// share a cut base ("COMMA~10" for COMMAN and COMMAX), and so its numbers.
bool alias_numbers::next(std::string_view form, char out[13]) {
  const alias_parts parts = parts_of(form);
  int& last = last_number_[parts.stem + '.' + parts.extension];
  int number = last + 1;
  while (number <= max_alias_number) {
    const int limit = next_width(number);
    const std::size_t tail = std::to_string(limit).size();  // "~" and the digits
    const std::string base = parts.stem.substr(0, 8 - tail);
    const int free = first_unused(base, parts.extension, number);
    if (free >= limit) {
      number = limit;
      continue;
    }
    std::string alias = alias_text(base, free, parts.extension);
    used_[alias] = free + 1;
    number = free + 1;
    if (taken_(alias.c_str())) continue;
    last = free;
    std::memcpy(out, alias.c_str(), alias.size() + 1);
    return true;
  }
  last = max_alias_number;
  return false;
}

void assign_dos_names(std::vector<dos_naming>& names) {
  // Real names first, so that no alias takes one that a later entry holds.
  std::unordered_set<std::string> real;
  std::vector<std::size_t> unnamed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    dos_naming& name = names[i];
    if (name.lossy || !dos_name_of(name.form, name.dos) || !real.insert(name.dos).second) {
      name.dos[0] = '\0';
      unnamed.push_back(i);
    }
  }
  if (unnamed.empty()) return;
  alias_numbers numbers([&real](const char* alias) { return real.count(alias) != 0; });
  for (std::size_t i : unnamed) {
    if (!numbers.next(names[i].form, names[i].dos)) names[i].dos[0] = '\0';
  }
}
