#include "platform/drives/host/host_aliases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The real names a directory's entries keep: of the names folding to one 8.3 name, the first
// in host byte order. An open-addressing table of positions in `names` + 1 (0: free), so that
// a directory of names that are 8.3 already costs no allocation per entry.
class kept_names {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  explicit kept_names(const std::vector<host_naming>& names) : names_(names) {
    std::size_t size = 2;
    while (size < names.size() + names.size() / 2 + 1) size *= 2;
    slots_.assign(size, 0);
  }
  /// Keeps the name of entry `index` (set in names_[index].dos) unless another entry of that
  /// name comes first in host byte order: the entry that loses it, or none.
  std::size_t keep(std::size_t index) {
    std::uint32_t& slot = slots_[find(names_[index].dos)];
    if (slot == 0) {
      slot = static_cast<std::uint32_t>(index) + 1;
      return none;
    }
    std::size_t held = slot - 1;
    if (names_[index].host < names_[held].host) {
      slot = static_cast<std::uint32_t>(index) + 1;
      return held;
    }
    return index;
  }
  /// True when an entry keeps `name` as its real name.
  bool holds(const char* name) const { return slots_[find(name)] != 0; }

 private:
  std::size_t find(const char* name) const {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* at = name; *at != '\0'; ++at) {
      hash = (hash ^ static_cast<unsigned char>(*at)) * 16777619u;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0 && std::strcmp(names_[slots_[at] - 1].dos, name) != 0) {
      at = (at + 1) & mask;
    }
    return at;
  }

  const std::vector<host_naming>& names_;
  std::vector<std::uint32_t> slots_;
};

// The next alias of the stem neither a real name nor an earlier alias takes, taking it; ""
// once the numbers run out.
std::string next_alias(const alias_parts& parts, int& number, const kept_names& kept,
                       std::unordered_set<std::string>& aliases) {
  while (number < max_alias_number) {
    std::string alias = alias_of(parts, ++number);
    if (!kept.holds(alias.c_str()) && aliases.insert(alias).second) return alias;
  }
  return {};
}

}  // namespace

// Most host names are in ASCII and already 8.3: converted in place, without building a string.
bool host_dos_name(std::string_view host, char out[13]) {
  if (host.size() > 12) return false;
  char form[13];
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(host.data());
  for (std::size_t at = 0; at < host.size();) {
    if (bytes[at] < 0x80) {
      form[length++] = fold_upper(host[at++]);
      continue;
    }
    std::uint32_t character = 0;
    std::size_t used = decode_utf8(bytes + at, host.size() - at, character);
    int byte = used == 0 ? -1 : cp437_byte(character);
    if (byte < 0) return false;  // lossy: no 8.3 name of its own
    form[length++] = static_cast<char>(byte);
    at += used;
  }
  form[length] = '\0';
  if (!is_dos_name(form)) return false;
  std::memcpy(out, form, length + 1);
  return true;
}

void assign_dos_names(std::vector<host_naming>& names) {
  // Real names first, so that no alias takes one; then the aliases, in host byte order.
  kept_names kept(names);
  std::vector<std::size_t> unnamed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!host_dos_name(names[i].host, names[i].dos)) {
      names[i].dos[0] = '\0';
      unnamed.push_back(i);
    } else if (std::size_t loser = kept.keep(i); loser != kept_names::none) {
      names[loser].dos[0] = '\0';
      unnamed.push_back(loser);
    }
  }
  if (unnamed.empty()) return;
  std::sort(unnamed.begin(), unnamed.end(),
            [&](std::size_t a, std::size_t b) { return names[a].host < names[b].host; });
  std::unordered_set<std::string> aliases;
  std::unordered_map<std::string, int> last_number;
  for (std::size_t i : unnamed) {
    bool lossy = false;
    alias_parts parts = parts_of(dos_form(names[i].host, lossy));
    int& number = last_number[parts.stem + '.' + parts.extension];
    std::string alias = next_alias(parts, number, kept, aliases);
    std::memcpy(names[i].dos, alias.c_str(), alias.size() + 1);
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
