#include "platform/drives/fat/fat_partitions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/fat/gpt_table.h"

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

constexpr std::uint8_t protective_type = 0xEE;  // the whole disk is described by a GPT

struct partition {
  int number;
  std::uint8_t type;    // the MBR type; 0 in a GPT
  std::uint64_t start;  // in sectors of the disk, from the image's start
  bool gpt_fat = false;
  std::string gpt_type;  // the type GUID in a GPT; empty in an MBR
};

// FAT12, FAT16 and FAT32 in their plain and hidden forms, and the EFI system partition.
bool is_fat_type(std::uint8_t type) {
  static constexpr std::uint8_t fat_types[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11,
                                               0x14, 0x16, 0x1B, 0x1C, 0x1E, 0xEF};
  return std::find(std::begin(fat_types), std::end(fat_types), type) != std::end(fat_types);
}

bool is_extended(std::uint8_t type) {
  return type == 0x05 || type == 0x0F;
}

bool is_fat_partition(const partition& entry) {
  return entry.gpt_type.empty() ? is_fat_type(entry.type) : entry.gpt_fat;
}

bool is_extended_partition(const partition& entry) {
  return entry.gpt_type.empty() && is_extended(entry.type);
}

// The four slots of the partition table in the sector at `offset`. False when the sector is
// missing, lacks the signature, or holds a boot flag other than 0x00 and 0x80 (not a table).
bool read_table(const disk_image& image, std::uint64_t offset, table_slot slots[4]) {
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
void list_logical(const disk_image& image, std::uint64_t base, std::uint32_t unit,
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
        found.push_back({number++, slot.type, record + slot.start, false, ""});
      }
    }
    if (link == nullptr) return;
    record = base + link->start;
  }
}

// The disk's partitions in number order: the used primary slots, then the logical ones; or,
// behind a protective MBR, the used slots of the GPT. A GPT that cannot be read leaves the
// protective partition, which names the fault when asked for.
bool list_partitions(const disk_image& image, std::uint32_t unit, std::vector<partition>& found) {
  table_slot slots[4];
  if (!read_table(image, 0, slots)) return false;
  std::vector<gpt_entry> entries;
  const bool protective = std::any_of(slots, slots + 4, [](const table_slot& slot) {
    return !slot.empty() && slot.type == protective_type;
  });
  if (protective && read_gpt(image, unit, entries)) {
    for (const gpt_entry& entry : entries) {
      found.push_back({entry.number, 0, entry.start, entry.fat_type, entry.type_text});
    }
    return true;
  }
  const table_slot* extended = nullptr;
  for (int i = 0; i < 4; ++i) {
    if (slots[i].empty()) continue;
    found.push_back({i + 1, slots[i].type, slots[i].start, false, ""});
    if (is_extended(slots[i].type) && extended == nullptr) extended = &slots[i];
  }
  if (extended != nullptr) list_logical(image, extended->start, unit, found);
  return true;
}

// What the disk's partition numbers are, for a message: "2", or "partitions 1, 2 and 5".
std::string numbers_of(const std::vector<partition>& partitions) {
  bool contiguous = true;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (partitions[i].number != static_cast<int>(i) + 1) contiguous = false;
  }
  if (contiguous) return std::to_string(partitions.size());
  std::string text = "partitions";
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    text += i == 0 ? " " : i + 1 == partitions.size() ? " and " : ", ";
    text += std::to_string(partitions[i].number);
  }
  return text;
}

std::string type_of(const partition& entry) {
  if (!entry.gpt_type.empty()) return entry.gpt_type;
  const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[entry.type >> 4] + digits[entry.type & 0x0F];
}

// Why partition `wanted`, which is no FAT volume, was refused.
std::string refusal(const std::vector<partition>& partitions, int wanted) {
  const std::string name = "partition " + std::to_string(wanted);
  for (const partition& entry : partitions) {
    if (entry.number != wanted) continue;
    if (is_extended_partition(entry)) return name + " is an extended partition";
    if (!is_fat_partition(entry))
      return name + " (type " + type_of(entry) + ") is not a FAT partition";
    return name + " (type " + type_of(entry) + ") holds no FAT volume";
  }
  return "no partition " + std::to_string(wanted) + " (the disk has " + numbers_of(partitions) +
         ")";
}

// With `unit` bytes to a disk sector: 512, or a larger size that the volume's own parameter
// block must then confirm.
volume_search locate_partition(const disk_image& image, std::uint32_t unit, int wanted,
                               fat_layout& layout, std::string* reason) {
  std::vector<partition> partitions;
  if (!list_partitions(image, unit, partitions)) return volume_search::not_fat;
  volume_search result = wanted == 0 ? volume_search::not_fat : volume_search::no_partition;
  for (const partition& entry : partitions) {
    if (wanted != 0 && entry.number != wanted) continue;
    fat_layout candidate;
    if (is_fat_partition(entry) && read_fat_layout(image, entry.start * unit, candidate) &&
        (unit == 512 || candidate.bytes_per_sector == unit)) {
      layout = candidate;
      layout.partition = entry.number;
      return volume_search::found;
    }
    if (wanted != 0) {
      result = volume_search::not_fat;
      break;
    }
  }
  if (wanted != 0 && reason != nullptr) *reason = refusal(partitions, wanted);
  return result;
}

// A boot sector that also holds a partition table (mkfs.fat --mbr=y) names itself in it: a
// partition starting at sector 0 is the volume.
bool names_itself(const disk_image& image, int wanted) {
  std::vector<partition> partitions;
  if (!list_partitions(image, 512, partitions)) return false;
  return std::any_of(partitions.begin(), partitions.end(), [wanted](const partition& entry) {
    return entry.number == wanted && entry.start == 0;
  });
}

}  // namespace

volume_search locate_volume(const disk_image& image, int partition, fat_layout& layout,
                            std::string* reason) {
  if (read_fat_layout(image, 0, layout)) {
    if (partition == 0 || names_itself(image, partition)) return volume_search::found;
    if (reason != nullptr) {
      // Only a table that names the volume itself is one; other boot code may look like one.
      std::vector<struct partition> table;
      bool named = list_partitions(image, 512, table) &&
                   std::any_of(table.begin(), table.end(),
                               [](const struct partition& entry) { return entry.start == 0; });
      *reason =
          named ? refusal(table, partition)
                : "no partition " + std::to_string(partition) + " (the image is a bare FAT volume)";
    }
    return volume_search::no_partition;
  }
  // The table does not say how large the disk's sectors are: 512 is by far the most common;
  // disks of larger sectors show it in the volumes' parameter blocks.
  volume_search first = volume_search::not_fat;
  for (std::uint32_t unit : {512u, 4096u, 2048u, 1024u}) {
    volume_search result =
        locate_partition(image, unit, partition, layout, unit == 512 ? reason : nullptr);
    if (result == volume_search::found) return result;
    if (unit == 512) first = result;
  }
  return first;
}

std::string partition_types(const disk_image& image) {
  std::vector<partition> partitions;
  if (!list_partitions(image, 512, partitions) || partitions.empty()) return "";
  const bool one = partitions.size() == 1;
  std::string numbers = one ? "partition " : "partitions ";
  std::string types = one ? " is type " : " are types ";
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const char* between = i == 0 ? "" : i + 1 == partitions.size() ? " and " : ", ";
    numbers += between + std::to_string(partitions[i].number);
    types += between + type_of(partitions[i]);
  }
  return numbers + types;
}
