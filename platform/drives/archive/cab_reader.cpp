#include "platform/drives/archive/cab_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/archive/archive_fields.h"

namespace {

constexpr std::size_t header_bytes = 36;
constexpr std::size_t entry_fixed = 16;
constexpr std::size_t longest_name = 256;  // with its NUL
constexpr std::size_t data_block_fixed = 8;

constexpr std::uint16_t flag_previous = 0x0001;
constexpr std::uint16_t flag_next = 0x0002;
constexpr std::uint16_t flag_reserve = 0x0004;
constexpr std::uint16_t folder_continued_from_previous = 0xFFFD;  // and up: spread over cabinets

constexpr std::uint8_t attribute_bits = 0x27;  // read-only, hidden, system, archive
constexpr std::uint16_t attribute_name_utf = 0x80;

// A block of a stored folder: where its bytes start in the folder and in the cabinet.
struct stored_block {
  std::uint64_t folder_offset = 0;
  std::uint64_t cabinet_offset = 0;
  std::uint32_t length = 0;
};

struct cab_folder {
  std::uint32_t first_block = 0;
  std::uint16_t block_count = 0;
  std::uint16_t compression = 0;
  bool blocks_read = false;
  std::vector<stored_block> blocks;  // for a stored folder, once a member asks
};

struct cab_layout {
  // Block headers left to read. Folders of a sound cabinet have blocks of their own, so no
  // more than its bytes can hold are read however many folders claim the same blocks.
  std::uint64_t block_budget = 0;
  std::uint64_t files_at = 0;
  std::uint16_t file_count = 0;
  std::size_t block_reserve = 0;
  std::vector<cab_folder> folders;
};

// The header and the folder table; a refusal's reason, or nullptr.
const char* read_layout(const byte_source& source, const unsigned char* header,
                        cab_layout& layout) {
  const std::uint16_t flags = get_le16(header + 30);
  if (flags & (flag_previous | flag_next)) return "multi-volume archives are not supported";
  layout.block_budget = source.size() / data_block_fixed;
  layout.files_at = get_le32(header + 16);
  layout.file_count = get_le16(header + 28);
  std::uint64_t at = header_bytes;
  std::size_t folder_reserve = 0;
  if (flags & flag_reserve) {
    unsigned char sizes[4];
    if (!read_exact(source, at, sizes, 4)) return "archive truncated";
    folder_reserve = sizes[2];
    layout.block_reserve = sizes[3];
    at += 4 + get_le16(sizes);
  }
  const std::size_t folder_count = get_le16(header + 26);
  const std::size_t folder_bytes = 8 + folder_reserve;
  if (at > source.size() || folder_count > (source.size() - at) / folder_bytes) {
    return "archive truncated";
  }
  std::vector<unsigned char> table(folder_count * folder_bytes);
  if (!read_exact(source, at, table.data(), table.size())) return "archive truncated";
  layout.folders.resize(folder_count);
  for (std::size_t i = 0; i < folder_count; ++i) {
    const unsigned char* entry = table.data() + i * folder_bytes;
    layout.folders[i].first_block = get_le32(entry);
    layout.folders[i].block_count = get_le16(entry + 4);
    layout.folders[i].compression = get_le16(entry + 6);
  }
  return nullptr;
}

// The blocks of a stored folder as far as their headers can be read and hold stored data.
void read_blocks(const byte_source& source, cab_layout& layout, cab_folder& folder) {
  folder.blocks_read = true;
  std::uint64_t at = folder.first_block;
  std::uint64_t folder_offset = 0;
  for (std::size_t i = 0; i < folder.block_count && layout.block_budget > 0; ++i) {
    --layout.block_budget;
    unsigned char fixed[data_block_fixed];
    if (!read_exact(source, at, fixed, sizeof fixed)) return;
    const std::uint16_t packed = get_le16(fixed + 4);
    const std::uint16_t unpacked = get_le16(fixed + 6);
    const std::uint64_t data = at + data_block_fixed + layout.block_reserve;
    if (packed != unpacked || data > source.size() || packed > source.size() - data) return;
    folder.blocks.push_back({folder_offset, data, unpacked});
    folder_offset += unpacked;
    at = data + packed;
  }
}

// Points `record` at its bytes when they lie inside one block of a stored folder.
void place_stored(const byte_source& source, cab_layout& layout, cab_folder& folder,
                  std::uint32_t folder_offset, archive_record& record) {
  if ((folder.compression & 0x0F) != 0 || record.size == 0) return;
  if (!folder.blocks_read) read_blocks(source, layout, folder);
  auto after = std::upper_bound(
      folder.blocks.begin(), folder.blocks.end(), folder_offset,
      [](std::uint64_t offset, const stored_block& block) { return offset < block.folder_offset; });
  if (after == folder.blocks.begin()) return;
  const stored_block& block = *(after - 1);
  const std::uint64_t into = folder_offset - block.folder_offset;
  if (into + record.size > block.length) return;
  record.data_offset = block.cabinet_offset + into;
  record.packed_size = record.size;
}

// The entry at `at`: its fixed part and its name, and where the next one starts. A reason when
// it cannot be read.
const char* read_entry(const byte_source& source, std::uint64_t& at, unsigned char* fixed,
                       std::string& name) {
  if (!read_exact(source, at, fixed, entry_fixed)) return "archive truncated";
  unsigned char text[longest_name];
  const std::uint64_t name_at = at + entry_fixed;
  const std::size_t got = source.read(name_at, text, sizeof text);
  const auto* end = static_cast<const unsigned char*>(std::memchr(text, 0, got));
  if (end == nullptr) return got < sizeof text ? "archive truncated" : "header damaged";
  name = normalised_path(text, static_cast<std::size_t>(end - text), false);
  at = name_at + static_cast<std::size_t>(end - text) + 1;
  return nullptr;
}

// Reads the file entries into `listing`, and when `places` is given, each record's folder and
// offset in it; a refusal's reason, or nullptr.
const char* read_entries(const byte_source& source, cab_layout& layout, archive_listing& listing,
                         std::vector<std::pair<std::uint16_t, std::uint32_t>>* places) {
  std::uint64_t at = layout.files_at;
  for (std::size_t i = 0; i < layout.file_count; ++i) {
    unsigned char fixed[entry_fixed];
    std::string name;
    if (const char* why = read_entry(source, at, fixed, name)) {
      listing.damage = why;
      return nullptr;
    }
    const std::uint16_t folder_index = get_le16(fixed + 8);
    if (folder_index >= folder_continued_from_previous) {
      return "multi-volume archives are not supported";
    }
    if (folder_index >= layout.folders.size()) {
      listing.damage = "header damaged";
      return nullptr;
    }
    if (name.empty()) continue;
    cab_folder& folder = layout.folders[folder_index];
    const std::uint16_t attributes = get_le16(fixed + 14);
    archive_record record;
    record.name = name;
    record.utf8 = (attributes & attribute_name_utf) != 0;
    record.attributes = attributes_from_dos(attributes & attribute_bits, false);
    record.date = get_le16(fixed + 10);
    record.time = get_le16(fixed + 12);
    record.size = get_le32(fixed);
    record.method = folder.compression;
    place_stored(source, layout, folder, get_le32(fixed + 4), record);
    listing.records.push_back(std::move(record));
    if (places != nullptr) places->emplace_back(folder_index, get_le32(fixed + 4));
  }
  return nullptr;
}

}  // namespace

bool probe_cab(const unsigned char* head, std::size_t n, std::uint64_t size) {
  return n >= header_bytes && size >= header_bytes && std::memcmp(head, "MSCF", 4) == 0 &&
         get_le32(head + 4) == 0 && head[25] == 1;
}

namespace {

archive_read read_cabinet(const byte_source& source, archive_listing& listing, cab_layout& layout,
                          std::vector<std::pair<std::uint16_t, std::uint32_t>>* places,
                          std::string& reason) {
  listing = {};
  unsigned char header[header_bytes];
  const std::size_t got = source.read(0, header, sizeof header);
  if (got < sizeof header && got >= 4 && std::memcmp(header, "MSCF", 4) == 0) {
    reason = "archive truncated";
    return archive_read::failed;
  }
  if (got < sizeof header || !probe_cab(header, sizeof header, source.size())) {
    return archive_read::not_this_kind;
  }
  const char* why = read_layout(source, header, layout);
  if (why == nullptr) why = read_entries(source, layout, listing, places);
  if (why != nullptr) {
    listing = {};
    reason = why;
    return archive_read::failed;
  }
  return archive_read::opened;
}

}  // namespace

archive_read read_cab(const byte_source& source, archive_listing& listing, std::string& reason) {
  cab_layout layout;
  return read_cabinet(source, listing, layout, nullptr, reason);
}

bool cab_member_place(const byte_source& source, std::uint32_t index, cab_place& place,
                      std::string& reason) {
  archive_listing listing;
  cab_layout layout;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> places;
  if (read_cabinet(source, listing, layout, &places, reason) != archive_read::opened) {
    if (reason.empty()) reason = "header damaged";
    return false;
  }
  if (index >= places.size()) {
    reason = "header damaged";
    return false;
  }
  const cab_folder& folder = layout.folders[places[index].first];
  place.first_block = folder.first_block;
  place.block_count = folder.block_count;
  place.block_reserve = layout.block_reserve;
  place.folder_offset = places[index].second;
  place.size = listing.records[index].size;
  return true;
}
