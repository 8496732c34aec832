#include "platform/base/cp437.h"

#include <algorithm>
#include <array>

namespace {

// The characters of code page 437's bytes 0x80-0xFF.
constexpr std::uint16_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct reverse_entry {
  std::uint16_t character;
  std::uint8_t byte;
};

using reverse_table = std::array<reverse_entry, 128>;

reverse_table make_reverse_table() {
  reverse_table table{};
  for (int i = 0; i < 128; ++i) table[i] = {upper_half[i], static_cast<std::uint8_t>(0x80 + i)};
  std::sort(table.begin(), table.end(), [](const reverse_entry& a, const reverse_entry& b) {
    return a.character < b.character;
  });
  return table;
}

int high_half_byte(std::uint32_t character) {
  static const reverse_table table = make_reverse_table();
  auto at = std::lower_bound(
      table.begin(), table.end(), character,
      [](const reverse_entry& entry, std::uint32_t wanted) { return entry.character < wanted; });
  return at != table.end() && at->character == character ? at->byte : -1;
}

}  // namespace

std::uint32_t cp437_character(unsigned char byte) {
  return byte < 0x80 ? byte : upper_half[byte - 0x80];
}

int cp437_byte(std::uint32_t character) {
  return character < 0x80 ? static_cast<int>(character) : high_half_byte(character);
}

void append_utf8(std::string& out, std::uint32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
    return;
  }
  if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (character & 0x3F));
}

void append_cp437_as_utf8(std::string& out, unsigned char byte) {
  append_utf8(out, cp437_character(byte));
}

std::string cp437_to_utf8(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    append_cp437_as_utf8(out, static_cast<unsigned char>(text[i]));
  return out;
}

std::size_t decode_utf8(const unsigned char* at, std::size_t left, std::uint32_t& character) {
  unsigned char lead = at[0];
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead >= 0xF5 || length > left) return 0;
  character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
    character = (character << 6) | (at[i] & 0x3F);
  }
  static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < smallest[length] || character > 0x10FFFF) return 0;
  if (character >= 0xD800 && character <= 0xDFFF) return 0;
  return length;
}

int utf8_to_cp437(const char* text, std::size_t length, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t written = 0;
  for (std::size_t at = 0; at < length;) {
    if (bytes[at] < 0x80) {
      out[written++] = text[at++];
      continue;
    }
    std::uint32_t character = 0;
    std::size_t used = decode_utf8(bytes + at, length - at, character);
    int byte = used == 0 || character < 0x80 ? -1 : cp437_byte(character);
    if (byte < 0) return -1;
    out[written++] = static_cast<char>(byte);
    at += used;
  }
  return static_cast<int>(written);
}

namespace {

constexpr std::array<unsigned char, 256> make_upper_table() {
  std::array<unsigned char, 256> to{};
  for (int byte = 0; byte < 256; ++byte) to[byte] = static_cast<unsigned char>(byte);
  for (int byte = 'a'; byte <= 'z'; ++byte) to[byte] = static_cast<unsigned char>(byte - 32);
  const unsigned char pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 'A'},  {0x85, 'A'},
      {0xA0, 'A'},  {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},
      {0x8C, 'I'},  {0x8D, 'I'},  {0xA1, 'I'},  {0x93, 'O'},  {0x95, 'O'},
      {0xA2, 'O'},  {0x96, 'U'},  {0x97, 'U'},  {0xA3, 'U'},  {0x98, 'Y'}};
  for (const auto& pair : pairs) to[pair[0]] = pair[1];
  return to;
}

}  // namespace

// Constant-initialised, so that no lookup can run before it is filled.
extern const std::array<unsigned char, 256> dos_upper_table;
constexpr std::array<unsigned char, 256> dos_upper_table = make_upper_table();
