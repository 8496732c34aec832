#include "platform/drives/fat/gpt_table.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/crc32.h"

namespace {

// No real table has more than a few hundred slots; a header asking for more is damaged.
constexpr std::uint64_t max_entry_bytes = 1 << 20;

// The type GUIDs as stored: the first three fields little-endian, the rest as written.
constexpr std::uint8_t basic_data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::uint8_t efi_system[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                         0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

struct gpt_header {
  std::uint64_t entries_lba = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t entry_bytes = 0;
  std::uint32_t entries_crc = 0;
};

// The header in sector `lba`, when its signature, size, checksum and own position agree.
bool read_header(const disk_image& image, std::uint32_t unit, std::uint64_t lba,
                 gpt_header& header) {
  std::vector<std::uint8_t> sector(unit);
  if (lba > image.size() / unit) return false;
  if (image.read(lba * unit, sector.data(), unit) != unit) return false;
  if (std::memcmp(sector.data(), "EFI PART", 8) != 0) return false;
  const std::uint32_t length = get_le32(&sector[12]);
  if (length < 92 || length > unit) return false;
  const std::uint32_t stored = get_le32(&sector[16]);
  std::memset(&sector[16], 0, 4);
  if (crc32_of(sector.data(), length) != stored || get_le64(&sector[24]) != lba) return false;
  header.entries_lba = get_le64(&sector[72]);
  header.entry_count = get_le32(&sector[80]);
  header.entry_bytes = get_le32(&sector[84]);
  header.entries_crc = get_le32(&sector[88]);
  return header.entry_bytes >= 128 && header.entry_bytes % 8 == 0 &&
         std::uint64_t{header.entry_count} * header.entry_bytes <= max_entry_bytes;
}

std::string guid_text(const std::uint8_t* at) {
  static const char digits[] = "0123456789ABCDEF";
  // Each field's bytes in the order they are written out.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[at[order[i]] >> 4];
    text += digits[at[order[i]] & 0x0F];
  }
  return text;
}

// The used entries of the array `header` points to, when its checksum holds.
bool read_entries(const disk_image& image, std::uint32_t unit, const gpt_header& header,
                  std::vector<gpt_entry>& entries) {
  const std::size_t length = std::size_t{header.entry_count} * header.entry_bytes;
  if (header.entries_lba > image.size() / unit) return false;
  std::vector<std::uint8_t> table(length);
  if (image.read(header.entries_lba * unit, table.data(), length) != length) return false;
  if (crc32_of(table.data(), length) != header.entries_crc) return false;
  for (std::uint32_t i = 0; i < header.entry_count; ++i) {
    const std::uint8_t* at = &table[std::size_t{i} * header.entry_bytes];
    if (std::all_of(at, at + 16, [](std::uint8_t byte) { return byte == 0; })) continue;
    const bool fat = std::memcmp(at, basic_data, 16) == 0 || std::memcmp(at, efi_system, 16) == 0;
    entries.push_back({static_cast<int>(i) + 1, fat, get_le64(at + 32), guid_text(at)});
  }
  return true;
}

}  // namespace

bool read_gpt(const disk_image& image, std::uint32_t unit, std::vector<gpt_entry>& entries) {
  const std::uint64_t sectors = image.size() / unit;
  if (sectors < 2) return false;
  // The backup header sits in the disk's last sector, its entries just before it.
  for (std::uint64_t lba : {std::uint64_t{1}, sectors - 1}) {
    gpt_header header;
    entries.clear();
    if (read_header(image, unit, lba, header) && read_entries(image, unit, header, entries)) {
      return true;
    }
  }
  entries.clear();
  return false;
}
