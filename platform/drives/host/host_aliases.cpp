#include "platform/drives/host/host_aliases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_aliases.h"
#include "platform/kernel/dos_names.h"

namespace {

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

// Per byte: what it becomes in a DOS name (its upper case), '.' for the dot, 0 for a byte no DOS
// name holds, 1 for the first byte of a UTF-8 character. Every DOS character but "!#$%&'()-"
// lies above '.', so one comparison passes nearly every byte.
struct ascii_name_table {
  unsigned char to[256] = {};
  ascii_name_table() {
    for (int c = 0; c < 128; ++c) {
      const unsigned char upper =
          c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : static_cast<unsigned char>(c);
      if (is_dos_character(upper)) to[c] = upper;
    }
    to[static_cast<unsigned char>('.')] = '.';
    for (int c = 0x80; c < 256; ++c) to[c] = 1;
  }
};

// Built before main: the set of DOS characters it reads is a constant.
const ascii_name_table ascii_names;

// A UTF-8 character of code page 437 takes at most three bytes.
constexpr std::size_t longest_host_8_3 = 12 * 3;

// Names holding bytes from 0x80: converted from UTF-8 first.
bool converted_dos_name(std::string_view host, char out[13]) {
  if (host.size() > longest_host_8_3) return false;
  char form[13];
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(host.data());
  for (std::size_t at = 0; at < host.size();) {
    if (length == sizeof form - 1) return false;
    if (bytes[at] < 0x80) {
      form[length++] = host[at++];
      continue;
    }
    std::uint32_t character = 0;
    std::size_t used = decode_utf8(bytes + at, host.size() - at, character);
    int byte = used == 0 ? -1 : cp437_byte(character);
    if (byte < 0) return false;  // lossy: no 8.3 name of its own
    form[length++] = static_cast<char>(byte);
    at += used;
  }
  return dos_name_of(std::string_view(form, length), out);
}

}  // namespace

// Nearly every host name is ASCII: checked and upper-cased in one pass, one table look a byte.
bool host_dos_name(std::string_view host, char out[13]) {
  const std::size_t length = host.size();
  // Only UTF-8 characters can make a longer name an 8.3 name.
  if (length > 12) return converted_dos_name(host, out);
  std::size_t dot = length;
  for (std::size_t at = 0; at < length; ++at) {
    const unsigned char to = ascii_names.to[static_cast<unsigned char>(host[at])];
    if (to <= '.') {
      if (to == 1) {
        std::memset(out, 0, 13);
        return converted_dos_name(host, out);
      }
      if (to == 0 || (to == '.' && dot != length)) {
        std::memset(out, 0, 13);
        return false;
      }
      if (to == '.') dot = at;
    }
    out[at] = static_cast<char>(to);
  }
  const std::size_t extension = dot == length ? 0 : length - dot - 1;
  if (dot < 1 || dot > 8 || (dot != length && (extension < 1 || extension > 3))) {
    std::memset(out, 0, 13);
    return false;
  }
  return true;
}

void give_host_aliases(std::vector<host_naming>& names,
                       const std::function<bool(const char*)>& taken) {
  alias_numbers numbers(taken);
  for (host_naming& name : names) {
    bool lossy = false;
    if (!numbers.next(cp437_form(name.host, lossy), name.dos)) name.dos[0] = '\0';
  }
}

void name_host_entries(std::vector<host_naming>& names) {
  // Real names first, so that no alias takes one; then the aliases, in host byte order.
  kept_names kept(names);
  std::vector<std::size_t> unnamed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memset(names[i].dos, 0, sizeof names[i].dos);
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
  std::vector<host_naming> aliased;
  aliased.reserve(unnamed.size());
  for (std::size_t i : unnamed) aliased.push_back({names[i].host, {}});
  give_host_aliases(aliased, [&kept](const char* alias) { return kept.holds(alias); });
  for (std::size_t k = 0; k < unnamed.size(); ++k) {
    std::memcpy(names[unnamed[k]].dos, aliased[k].dos, sizeof aliased[k].dos);
  }
}

bool typed_names_host(std::string_view typed, std::string_view host) {
  auto folded_equal = [&](std::string_view other) {
    return other.size() == typed.size() &&
           std::equal(other.begin(), other.end(), typed.begin(),
                      [](char a, char b) { return fold_name(a) == b; });
  };
  if (folded_equal(host)) return true;
  bool lossy = false;
  std::string form = cp437_form(host, lossy);
  return !lossy && folded_equal(form);
}
