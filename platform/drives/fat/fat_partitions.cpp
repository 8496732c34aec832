#include "platform/drives/fat/fat_partitions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/little_endian.h"

namespace {

// Logical partitions followed at most; a chain of boot records that goes on longer, or comes
// back to one already read, is broken and ends there.
constexpr int max_logical = 128;

struct table_slot {
  std::uint8_t type = 0;
  std::uint32_t start = 0;  // in sectors of the disk
  std::uint32_t sectors = 0;
  bool empty() const { return type == 0 || sectors == 0; }
};

struct partition {
  int number;
  std::uint8_t type;
  std::uint64_t start;  // in sectors of the disk, from the image's start
};

bool is_fat_type(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

bool is_extended(std::uint8_t type) {
  return type == 0x05 || type == 0x0F;
}

// The four slots of the partition table in the sector at `offset`. False when the sector is
// missing, lacks the signature, or holds a boot flag other than 0x00 and 0x80 (not a table).
bool read_table(const image_file& image, std::uint64_t offset, table_slot slots[4]) {
  std::uint8_t sector[512];
  if (image.read(offset, sector, sizeof sector) != sizeof sector) return false;
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* at = sector + 446 + 16 * i;
    if (at[0] != 0x00 && at[0] != 0x80) return false;
    slots[i] = {at[4], get_le32(at + 8), get_le32(at + 12)};
  }
  return true;
}

// Appends the logical partitions of the extended partition starting at `base`, numbered from 5.
// In each boot record the data partitions come first, then the link to the next record, whose
// start counts from the extended partition's.
void list_logical(const image_file& image, std::uint64_t base, std::uint32_t unit,
                  std::vector<partition>& found) {
  std::vector<std::uint64_t> seen;
  std::uint64_t record = base;
  int number = 5;
  for (int hop = 0; hop < max_logical; ++hop) {
    if (std::find(seen.begin(), seen.end(), record) != seen.end()) return;
    seen.push_back(record);
    table_slot slots[4];
    if (!read_table(image, record * unit, slots)) return;
    const table_slot* link = nullptr;
    for (const table_slot& slot : slots) {
      if (slot.empty()) continue;
      if (is_extended(slot.type)) {
        if (link == nullptr) link = &slot;
      } else {
        found.push_back({number++, slot.type, record + slot.start});
      }
    }
    if (link == nullptr) return;
    record = base + link->start;
  }
}

// The disk's partitions in number order: the used primary slots, then the logical ones.
bool list_partitions(const image_file& image, std::uint32_t unit, std::vector<partition>& found) {
  table_slot slots[4];
  if (!read_table(image, 0, slots)) return false;
  const table_slot* extended = nullptr;
  for (int i = 0; i < 4; ++i) {
    if (slots[i].empty()) continue;
    found.push_back({i + 1, slots[i].type, slots[i].start});
    if (is_extended(slots[i].type) && extended == nullptr) extended = &slots[i];
  }
  if (extended != nullptr) list_logical(image, extended->start, unit, found);
  return true;
}

// With `unit` bytes to a disk sector: 512, or a larger size that the volume's own parameter
// block must then confirm.
volume_search locate_partition(const image_file& image, std::uint32_t unit, int wanted,
                               fat_layout& layout) {
  std::vector<partition> partitions;
  if (!list_partitions(image, unit, partitions)) return volume_search::not_fat;
  for (const partition& entry : partitions) {
    if (wanted != 0 && entry.number != wanted) continue;
    fat_layout candidate;
    if (is_fat_type(entry.type) && read_fat_layout(image, entry.start * unit, candidate) &&
        (unit == 512 || candidate.bytes_per_sector == unit)) {
      layout = candidate;
      return volume_search::found;
    }
    if (wanted != 0) return volume_search::not_fat;
  }
  return wanted == 0 ? volume_search::not_fat : volume_search::no_partition;
}

// A boot sector that also holds a partition table (mkfs.fat --mbr=y) names itself in it: a
// partition starting at sector 0 is the volume.
bool names_itself(const image_file& image, int wanted) {
  std::vector<partition> partitions;
  if (!list_partitions(image, 512, partitions)) return false;
  return std::any_of(partitions.begin(), partitions.end(), [wanted](const partition& entry) {
    return entry.number == wanted && entry.start == 0;
  });
}

}  // namespace

volume_search locate_volume(const image_file& image, int partition, fat_layout& layout) {
  if (read_fat_layout(image, 0, layout)) {
    return partition == 0 || names_itself(image, partition) ? volume_search::found
                                                            : volume_search::no_partition;
  }
  // The table does not say how large the disk's sectors are: 512 is by far the most common;
  // disks of larger sectors show it in the volumes' parameter blocks.
  volume_search first = volume_search::not_fat;
  for (std::uint32_t unit : {512u, 4096u, 2048u, 1024u}) {
    volume_search result = locate_partition(image, unit, partition, layout);
    if (result == volume_search::found) return result;
    if (unit == 512) first = result;
  }
  return first;
}
