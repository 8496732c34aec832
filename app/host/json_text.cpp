#include "app/host/json_text.h"

#include <cstdio>

#include "platform/base/cp437.h"

namespace {

const char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
  out += "\\u00";
  out += hex_digits[code >> 4];
  out += hex_digits[code & 0x0F];
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const char c = utf8[at];
    const auto byte = static_cast<unsigned char>(c);
    const auto next = at + 1 < utf8.size() ? static_cast<unsigned char>(utf8[at + 1]) : 0u;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_escape(out, byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080-U+009F: C1 controls, which a terminal showing the line may act on.
      append_escape(out, next);
      ++at;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string utf8_or_replaced(std::string_view bytes, bool& valid) {
  valid = true;
  std::string text;
  text.reserve(bytes.size());
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::uint32_t character = 0;
    std::size_t used = at[0] < 0x80 ? 1 : decode_utf8(at, left, character);
    if (used == 0) {
      valid = false;
      text += "\xEF\xBF\xBD";
      used = 1;
    } else {
      text.append(reinterpret_cast<const char*>(at), used);
    }
    at += used;
    left -= used;
  }
  return text;
}

std::string hex_bytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += hex_digits[byte >> 4];
    text += hex_digits[byte & 0x0F];
  }
  return text;
}

std::string dos_time_text(std::uint16_t date, std::uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11u, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2);
  return text;
}

std::string attribute_letters(std::uint8_t attribute) {
  std::string letters;
  if (attribute & 0x01) letters += 'R';
  if (attribute & 0x02) letters += 'H';
  if (attribute & 0x04) letters += 'S';
  if (attribute & 0x20) letters += 'A';
  return letters;
}

const char* newer_of(std::uint16_t com_date, std::uint16_t com_time, std::uint16_t exe_date,
                     std::uint16_t exe_time) {
  const std::uint32_t com = (std::uint32_t{com_date} << 16) | com_time;
  const std::uint32_t exe = (std::uint32_t{exe_date} << 16) | exe_time;
  return com > exe ? "com" : com < exe ? "exe" : "same";
}
