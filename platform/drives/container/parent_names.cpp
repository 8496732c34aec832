#include "platform/drives/container/parent_names.h"

#include "platform/base/byte_order.h"
#include "platform/base/cp437.h"

std::string utf16_as_utf8(const std::uint8_t* bytes, std::size_t length, bool big_endian,
                          bool to_nul) {
  std::string text;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    std::uint32_t unit = big_endian ? get_be(bytes + i, 2) : get_le(bytes + i, 2);
    if (unit == 0 && to_nul) break;
    // Parent names outside the BMP are not resolved: pairing surrogates would gain nothing.
    if (unit >= 0xD800 && unit < 0xE000) unit = '?';
    append_utf8(text, unit);
  }
  return text;
}

std::string from_windows_path(std::string name, bool absolute) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (absolute) return name.substr(name.rfind('/') + 1);
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  return name;
}
