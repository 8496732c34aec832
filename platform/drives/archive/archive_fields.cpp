#include "platform/drives/archive/archive_fields.h"

#include <array>

#include "platform/base/cp437.h"
#include "platform/base/dos_date.h"

namespace {

std::array<std::uint32_t, 256> reflected_table(std::uint32_t polynomial) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
    table[i] = value;
  }
  return table;
}

bool is_separator(unsigned char byte, bool ff_separates) {
  return byte == '\\' || byte == '/' || (ff_separates && byte == 0xFF);
}

}  // namespace

bool read_exact(const byte_source& source, std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > source.size() || length > source.size() - offset) return false;
  // An empty table may come with no buffer at all.
  return length == 0 || source.read(offset, buffer, length) == length;
}

std::uint16_t crc16_of(const unsigned char* bytes, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = reflected_table(0xA001u);
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return static_cast<std::uint16_t>(crc);
}

std::string normalised_path(const unsigned char* bytes, std::size_t length, bool ff_separates) {
  std::string path;
  bool pending_separator = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (is_separator(bytes[i], ff_separates)) {
      pending_separator = !path.empty();
      continue;
    }
    if (pending_separator) path += '/';
    pending_separator = false;
    path += static_cast<char>(bytes[i]);
  }
  return path;
}

bool non_ascii_utf8(const std::string& bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    if (at[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t character = 0;
    std::size_t length = decode_utf8(at + i, bytes.size() - i, character);
    if (length == 0) return false;
    beyond_ascii = true;
    i += length;
  }
  return beyond_ascii;
}

std::uint8_t attributes_from_dos(std::uint8_t stored, bool directory) {
  return static_cast<std::uint8_t>((stored & ~dos_directory) | (directory ? dos_directory : 0));
}

std::uint8_t attributes_from_unix(std::uint32_t mode, bool directory) {
  constexpr std::uint32_t owner_write = 0200;
  return static_cast<std::uint8_t>(attributes_from_kind(directory) |
                                   ((mode & owner_write) == 0 ? dos_read_only : 0));
}

std::uint8_t attributes_from_kind(bool directory) {
  return directory ? dos_directory : dos_archive;
}

void set_stamp(std::uint32_t stamp, bool unix_seconds, archive_record& record) {
  if (unix_seconds) {
    const dos_stamp local = dos_stamp_from_time(static_cast<std::time_t>(stamp));
    record.date = local.date;
    record.time = local.time;
  } else {
    record.date = static_cast<std::uint16_t>(stamp >> 16);
    record.time = static_cast<std::uint16_t>(stamp);
  }
}
