#include "platform/drives/container/vhdx_metadata.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/drives/container/crc32c.h"
#include "platform/drives/container/parent_names.h"

namespace {

constexpr std::uint64_t region_table_offsets[2] = {192 << 10, 256 << 10};
constexpr std::size_t region_table_bytes = 64 << 10;
constexpr std::uint32_t max_table_entries = 2047;
constexpr std::uint32_t max_item_bytes = 1 << 20;

bool same_guid(const std::uint8_t* at, const char* text) {
  return std::memcmp(at, guid_bytes(text).data(), 16) == 0;
}

struct region {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// The BAT and metadata regions of the first region table that checks.
std::string read_regions(const byte_source& file, region& bat, region& metadata) {
  std::vector<std::uint8_t> table(region_table_bytes);
  for (std::uint64_t offset : region_table_offsets) {
    if (file.read(offset, table.data(), table.size()) != table.size()) continue;
    if (std::memcmp(table.data(), "regi", 4) != 0 ||
        crc32c(table.data(), table.size(), 4) != get_le32(&table[4])) {
      continue;
    }
    const std::uint32_t count = get_le32(&table[8]);
    if (count > max_table_entries) return "VHDX image: region table damaged";
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* at = &table[16 + 32 * std::size_t{i}];
      region found{get_le64(at + 16), get_le32(at + 24)};
      if (same_guid(at, "2DC27766-F623-4200-9D64-115E9BFD4A08")) {
        bat = found;
      } else if (same_guid(at, "8B7CA206-4790-4B9A-B8FE-575F050F886E")) {
        metadata = found;
      } else if (get_le32(at + 28) & 1) {
        return "VHDX image: unknown required region";
      }
    }
    if (bat.length == 0 || metadata.length == 0) return "VHDX image: region table incomplete";
    if (bat.offset > file.size() || file.size() - bat.offset < bat.length ||
        metadata.offset > file.size() || file.size() - metadata.offset < metadata.length) {
      return "VHDX image: region lies outside the file";
    }
    return "";
  }
  return "VHDX image: region table checksum wrong";
}

// The parent locator's paths: relative_path first, then the absolute ones by their names.
std::string read_locator(const std::uint8_t* item, std::uint32_t length,
                         std::vector<std::string>& names) {
  if (length < 20 || !same_guid(item, "B04AEFB7-D19E-4A81-B789-25B8E9445913")) {
    return "VHDX image: parent locator of an unknown type";
  }
  const std::uint32_t count = get_le16(item + 18);
  if (20 + std::uint64_t{count} * 12 > length) return "VHDX image: parent locator damaged";
  std::string relative, absolute, volume;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = item + 20 + 12 * std::size_t{i};
    const std::uint32_t key_at = get_le32(at), value_at = get_le32(at + 4);
    const std::uint32_t key_length = get_le16(at + 8), value_length = get_le16(at + 10);
    if (key_at > length || length - key_at < key_length || value_at > length ||
        length - value_at < value_length) {
      return "VHDX image: parent locator damaged";
    }
    const std::string key = utf16_as_utf8(item + key_at, key_length, false, false);
    const std::string value = utf16_as_utf8(item + value_at, value_length, false, false);
    if (key == "relative_path") relative = from_windows_path(value, false);
    if (key == "absolute_win32_path") absolute = from_windows_path(value, true);
    if (key == "volume_path") volume = from_windows_path(value, true);
  }
  for (const std::string& name : {relative, absolute, volume}) {
    if (!name.empty()) names.push_back(name);
  }
  if (names.empty()) return "VHDX image: parent locator names no file";
  return "";
}

// Takes one known metadata item; the reason when it is not valid.
std::string take_item(const std::uint8_t* id, const std::uint8_t* item, std::uint32_t length,
                      vhdx_layout& layout) {
  if (same_guid(id, "CAA16737-FA36-4D43-B3B6-33F0AA44E76B") && length >= 8) {
    layout.block_bytes = get_le32(item);
    layout.has_parent = get_le32(item + 4) & 2;
  } else if (same_guid(id, "2FA54224-CD1B-4876-B211-5DBED83BF4B8") && length >= 8) {
    layout.disk_bytes = get_le64(item);
  } else if (same_guid(id, "8141BF1D-A96F-4709-BA47-F233A8FAAB5F") && length >= 4) {
    layout.sector_bytes = get_le32(item);
  } else if (same_guid(id, "A8D35F2D-B30B-454D-ABF7-D3D84834AB0C")) {
    return read_locator(item, length, layout.parent_names);
  }
  return "";
}

bool known_item(const std::uint8_t* id) {
  for (const char* text :
       {"CAA16737-FA36-4D43-B3B6-33F0AA44E76B", "2FA54224-CD1B-4876-B211-5DBED83BF4B8",
        "8141BF1D-A96F-4709-BA47-F233A8FAAB5F", "A8D35F2D-B30B-454D-ABF7-D3D84834AB0C",
        "BECA12AB-B2E6-4523-93EF-C309E000C746", "CDA348C7-445D-4471-9CC9-E9885251C556"}) {
    if (same_guid(id, text)) return true;
  }
  return false;
}

std::string read_metadata(const byte_source& file, const region& metadata, vhdx_layout& layout) {
  std::vector<std::uint8_t> bytes(metadata.length);
  if (file.read(metadata.offset, bytes.data(), bytes.size()) != bytes.size() || bytes.size() < 32 ||
      std::memcmp(bytes.data(), "metadata", 8) != 0) {
    return "VHDX image: metadata table damaged";
  }
  const std::uint32_t count = get_le16(&bytes[10]);
  if (count > max_table_entries || 32 + 32 * std::uint64_t{count} > bytes.size()) {
    return "VHDX image: metadata table damaged";
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = &bytes[32 + 32 * std::size_t{i}];
    const std::uint32_t offset = get_le32(at + 16), length = get_le32(at + 20);
    if (length > max_item_bytes || offset > bytes.size() || bytes.size() - offset < length) {
      return "VHDX image: metadata item lies outside its region";
    }
    if (!known_item(at)) {
      if (get_le32(at + 24) & 4) return "VHDX image: unknown required metadata item";
      continue;
    }
    const std::string refusal = take_item(at, &bytes[offset], length, layout);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

bool power_of_two(std::uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

std::vector<std::uint8_t> guid_bytes(const char* text) {
  // Each byte's place in the text's digit pairs, the first three fields reversed.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::uint8_t pairs[16] = {};
  int count = 0;
  for (const char* at = text; *at != '\0' && at[1] != '\0' && count < 16;) {
    if (*at == '-') {
      ++at;
      continue;
    }
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    pairs[count++] = static_cast<std::uint8_t>(digit(at[0]) << 4 | digit(at[1]));
    at += 2;
  }
  std::vector<std::uint8_t> bytes(16);
  for (int i = 0; i < 16; ++i) bytes[i] = pairs[order[i]];
  return bytes;
}

std::string read_vhdx_layout(const byte_source& file, vhdx_layout& layout) {
  region bat, metadata;
  std::string refusal = read_regions(file, bat, metadata);
  if (refusal.empty()) refusal = read_metadata(file, metadata, layout);
  if (!refusal.empty()) return refusal;
  layout.bat_offset = bat.offset;
  layout.bat_bytes = bat.length;
  if (!power_of_two(layout.block_bytes) || layout.block_bytes < (1u << 20) ||
      layout.block_bytes > (256u << 20)) {
    return "VHDX image: block size is not valid";
  }
  if (layout.sector_bytes != 512 && layout.sector_bytes != 4096) {
    return "VHDX image: sector size is not valid";
  }
  if (layout.disk_bytes == 0 || layout.disk_bytes > (std::uint64_t{64} << 40) ||
      layout.disk_bytes % layout.sector_bytes != 0) {
    return "VHDX image: disk size is not valid";
  }
  if (layout.has_parent && layout.parent_names.empty()) return "VHDX image: parent not named";
  return "";
}
