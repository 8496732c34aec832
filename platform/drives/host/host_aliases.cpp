#include "platform/drives/host/host_aliases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"

namespace {

// The host name in code page 437, ASCII letters in upper case. A character the code page lacks,
// and each byte that is no UTF-8, becomes "_" and makes the form `lossy`.
std::string dos_form(std::string_view host, bool& lossy) {
  std::string form;
  form.reserve(host.size());
  lossy = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(host.data());
  for (std::size_t at = 0; at < host.size();) {
    if (bytes[at] < 0x80) {
      form += fold_upper(host[at++]);
      continue;
    }
    std::uint32_t character = 0;
    std::size_t used = decode_utf8(bytes + at, host.size() - at, character);
    int byte = used == 0 ? -1 : cp437_byte(character);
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
alias_parts parts_of(const std::string& form) {
  std::string kept;
  for (char c : form) {
    if (c != ' ' && !(c == '.' && kept.empty())) kept += c;
  }
  std::size_t dot = kept.rfind('.');
  std::string base = kept.substr(0, dot);
  base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
  alias_parts parts;
  parts.stem = dos_characters(base.substr(0, 6));
  if (parts.stem.empty()) parts.stem = "_";
  if (dot != std::string::npos) parts.extension = dos_characters(kept.substr(dot + 1, 3));
  return parts;
}

std::string alias_of(const alias_parts& parts, int number) {
  std::string tail = "~" + std::to_string(number);
  std::string alias = parts.stem.substr(0, 8 - tail.size()) + tail;
  if (!parts.extension.empty()) alias += "." + parts.extension;
  return alias;
}

// The next alias of the stem not taken yet, taking it; "" once the numbers run out.
std::string next_alias(const alias_parts& parts, int& number,
                       std::unordered_set<std::string>& taken) {
  while (number < max_alias_number) {
    std::string alias = alias_of(parts, ++number);
    if (taken.insert(alias).second) return alias;
  }
  return {};
}

}  // namespace

bool host_dos_name(std::string_view host, char out[13]) {
  if (host.size() > 12) return false;
  bool lossy = false;
  std::string form = dos_form(host, lossy);
  if (lossy || !is_dos_name(form.c_str())) return false;
  std::memcpy(out, form.c_str(), form.size() + 1);
  return true;
}

void assign_dos_names(std::vector<host_naming>& names) {
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return names[a].host < names[b].host; });
  // Real names first, so that no alias takes one; then the aliases, in host byte order.
  std::unordered_set<std::string> taken;
  std::vector<std::size_t> unnamed;
  for (std::size_t i : order) {
    char own[13];
    if (host_dos_name(names[i].host, own) && taken.insert(own).second) {
      names[i].dos = own;
    } else {
      unnamed.push_back(i);
    }
  }
  std::unordered_map<std::string, int> last_number;
  for (std::size_t i : unnamed) {
    bool lossy = false;
    alias_parts parts = parts_of(dos_form(names[i].host, lossy));
    names[i].dos = next_alias(parts, last_number[parts.stem + '.' + parts.extension], taken);
  }
}

bool typed_names_host(std::string_view typed, std::string_view host) {
  auto folded_equal = [&](std::string_view other) {
    return other.size() == typed.size() &&
           std::equal(other.begin(), other.end(), typed.begin(),
                      [](char a, char b) { return fold_upper(a) == b; });
  };
  if (folded_equal(host)) return true;
  bool lossy = false;
  std::string form = dos_form(host, lossy);
  return !lossy && folded_equal(form);
}
