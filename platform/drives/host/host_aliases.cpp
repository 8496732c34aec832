#include "platform/drives/host/host_aliases.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_aliases.h"
#include "platform/kernel/dos_names.h"

namespace {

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
