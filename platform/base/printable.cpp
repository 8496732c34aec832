#include "platform/base/printable.h"

#include <cstdint>

#include "platform/base/cp437.h"

std::string printable_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = bytes[at];
    if (byte < 0x80) {
      shown += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
      ++at;
      continue;
    }
    std::uint32_t character = 0;
    const std::size_t used = decode_utf8(bytes + at, text.size() - at, character);
    if (used == 0) {
      // A lone byte 0x80-0x9F is a C1 control to a terminal that is not UTF-8.
      shown += byte <= 0x9F ? '?' : static_cast<char>(byte);
      ++at;
    } else if (character <= 0x9F) {
      shown += '?';
      at += used;
    } else {
      shown.append(text.substr(at, used));
      at += used;
    }
  }
  return shown;
}

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    std::uint32_t character = 0;
    const std::size_t used = decode_utf8(bytes + at, text.size() - at, character);
    if (used == 0) return false;
    at += used;
  }
  return true;
}
