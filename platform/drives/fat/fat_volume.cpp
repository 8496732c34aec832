#include "platform/drives/fat/fat_volume.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/byte_order.h"

namespace {

constexpr std::uint32_t unreadable = 0xFFFFFFFF;
// Clusters read by one system call at most, so a long contiguous directory is not one huge read.
constexpr std::size_t max_run_bytes = 1024 * 1024;

bool is_power_of_two(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The bytes a FAT needs for `clusters` data clusters and the two reserved entries before them.
std::uint64_t fat_bytes_needed(int fat_bits, std::uint32_t clusters) {
  std::uint64_t entries = static_cast<std::uint64_t>(clusters) + 2;
  return (entries * static_cast<std::uint64_t>(fat_bits) + 7) / 8;
}

}  // namespace

bool read_fat_layout(const disk_image& image, std::uint64_t offset, fat_layout& layout) {
  std::uint8_t boot[512];
  if (image.read(offset, boot, sizeof boot) != sizeof boot) return false;
  // A boot sector starts with a jump over the parameter block; a partition table's boot code
  // does not, which keeps a partitioned disk from passing for a bare volume.
  if (boot[0] != 0xEB && boot[0] != 0xE9) return false;
  const std::uint32_t sector = get_le16(boot + 11);
  const std::uint32_t sectors_per_cluster = boot[13];
  const std::uint32_t reserved = get_le16(boot + 14);
  const std::uint32_t fats = boot[16];
  const std::uint32_t root_entries = get_le16(boot + 17);
  const std::uint32_t total = get_le16(boot + 19) != 0 ? get_le16(boot + 19) : get_le32(boot + 32);
  const std::uint32_t fat16_sectors = get_le16(boot + 22);
  const std::uint32_t fat_sectors = fat16_sectors != 0 ? fat16_sectors : get_le32(boot + 36);
  if (!is_power_of_two(sector) || sector < 512 || sector > 4096) return false;
  if (!is_power_of_two(sectors_per_cluster) || sectors_per_cluster > 128) return false;
  if (reserved == 0 || fats == 0 || total == 0 || fat_sectors == 0) return false;

  const std::uint64_t root_sectors = (root_entries * 32ull + sector - 1) / sector;
  const std::uint64_t meta =
      reserved + static_cast<std::uint64_t>(fats) * fat_sectors + root_sectors;
  if (meta >= total) return false;
  const std::uint64_t clusters = (total - meta) / sectors_per_cluster;
  if (clusters == 0 || clusters > 0x0FFFFFF5) return false;
  // A block that carries FAT32's fields is FAT32 whatever its cluster count, as Linux and
  // mtools read what mkfs.fat -F 32 makes of a small image; otherwise the cluster count decides
  // the FAT's width. A parameter block laid out for the other kind contradicts it and is not
  // trusted.
  const bool fat32_fields =
      fat16_sectors == 0 && get_le32(boot + 36) != 0 && get_le32(boot + 44) >= 2;
  const int bits = fat32_fields ? 32 : clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  const bool fat32_block = fat16_sectors == 0 && root_entries == 0;
  const bool fat16_block = fat16_sectors != 0 && root_entries != 0;
  if (bits == 32 ? !fat32_block : !fat16_block) return false;

  fat_layout found;
  found.fat_bits = bits;
  found.bytes_per_sector = sector;
  found.cluster_bytes = sector * sectors_per_cluster;
  found.cluster_count = static_cast<std::uint32_t>(clusters);
  found.fat_bytes = static_cast<std::uint64_t>(fat_sectors) * sector;
  if (found.fat_bytes < fat_bytes_needed(bits, found.cluster_count)) return false;
  std::uint32_t active_fat = 0;
  if (bits == 32) {
    const std::uint32_t flags = get_le16(boot + 40);
    if (flags & 0x80) active_fat = flags & 0x0F;  // mirroring off: only this copy is current
    if (active_fat >= fats) return false;
    found.root_cluster = get_le32(boot + 44);
    if (found.root_cluster < 2 || found.root_cluster - 2 >= found.cluster_count) return false;
  }
  found.fat_offset =
      offset + (reserved + static_cast<std::uint64_t>(active_fat) * fat_sectors) * sector;
  found.root_offset = offset + (meta - root_sectors) * sector;
  found.root_entries = root_entries;
  found.data_offset = offset + meta * sector;
  layout = found;
  return true;
}

// The part of the FAT asked for ahead of the walk at the start: every chain is looked up in it.
constexpr std::uint64_t max_fat_hint_bytes = 32 * 1024 * 1024;

fat_volume::fat_volume(std::shared_ptr<const disk_image> image, const fat_layout& layout,
                       bool hint_fat)
    : image_(std::move(image)), layout_(layout) {
  if (hint_fat) {
    image_->will_need(layout_.fat_offset, std::min(layout_.fat_bytes, max_fat_hint_bytes));
  }
}

void fat_volume::will_need_clusters(const std::vector<std::uint32_t>& clusters) const {
  const std::uint64_t cluster = layout_.cluster_bytes;
  std::size_t at = 0;
  while (at < clusters.size()) {
    std::size_t run = 1;
    while (at + run < clusters.size() && clusters[at + run] - clusters[at] <= run &&
           run * cluster < max_run_bytes) {
      ++run;
    }
    const std::uint64_t first = clusters[at] - 2;
    const std::uint64_t last = clusters[at + run - 1] - 2;
    image_->will_need(layout_.data_offset + first * cluster, (last - first + 1) * cluster);
    at += run;
  }
}

const fat_volume::fat_block& fat_volume::block(std::uint64_t index) {
  if (blocks_[last_hit_].index == index) return blocks_[last_hit_];
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].index == index) {
      last_hit_ = i;
      return blocks_[i];
    }
  }
  fat_block& fresh = blocks_[next_victim_];
  last_hit_ = next_victim_;
  next_victim_ = (next_victim_ + 1) % blocks_.size();
  const std::uint64_t start = index * block_bytes;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, layout_.fat_bytes - start));
  fresh.index = index;
  fresh.bytes.resize(wanted);
  fresh.bytes.resize(image_->read(layout_.fat_offset + start, fresh.bytes.data(), wanted));
  return fresh;
}

// `count` bytes of the FAT at `offset`, in the cache; nullptr when the image ends before them.
// No entry straddles two blocks: FAT16 and FAT32 entries are aligned to their size, and a FAT12
// FAT, at most 4086 entries, lies within the first block.
const std::uint8_t* fat_volume::fat_bytes_at(std::uint64_t offset, std::size_t count) {
  if (offset + count > layout_.fat_bytes) return nullptr;
  const fat_block& found = block(offset / block_bytes);
  const std::size_t within = static_cast<std::size_t>(offset % block_bytes);
  return within + count <= found.bytes.size() ? found.bytes.data() + within : nullptr;
}

std::uint32_t fat_volume::fat_entry(std::uint32_t cluster) {
  switch (layout_.fat_bits) {
    case 12: {
      const std::uint8_t* at = fat_bytes_at(cluster + cluster / 2ull, 2);
      if (at == nullptr) return unreadable;
      const std::uint32_t pair = get_le16(at);
      return (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
    }
    case 16: {
      const std::uint8_t* at = fat_bytes_at(cluster * 2ull, 2);
      return at == nullptr ? unreadable : get_le16(at);
    }
    default: {
      const std::uint8_t* at = fat_bytes_at(cluster * 4ull, 4);
      return at == nullptr ? unreadable : get_le32(at) & 0x0FFFFFFF;
    }
  }
}

// Why a chain stopped at `next`, which is not a cluster: nullptr for its end mark.
const char* fat_volume::chain_end_damage(std::uint32_t next) const {
  if (next == unreadable) return "read past the end of the image";
  const std::uint32_t end_mark = layout_.fat_bits == 12   ? 0xFF8
                                 : layout_.fat_bits == 16 ? 0xFFF8
                                                          : 0x0FFFFFF8;
  if (next >= end_mark) return nullptr;
  if (next == end_mark - 1) return "cluster chain reaches a bad cluster";
  if (next == 0) return "cluster chain reaches a free cluster";
  return "cluster outside the volume";
}

void fat_volume::chain(std::uint32_t first, std::size_t limit, std::vector<std::uint32_t>& clusters,
                       const char** damage) {
  clusters.clear();
  if (!is_cluster(first) || limit == 0) {
    if (damage != nullptr && limit != 0) *damage = "cluster outside the volume";
    return;
  }
  clusters.push_back(first);
  // Brent's cycle detection: the tortoise waits at powers of two while the hare walks on, so a
  // loop is found within a few laps of it, in constant memory, however long the FAT is.
  std::uint32_t tortoise = first;
  std::size_t power = 1;
  std::size_t lap = 0;
  while (clusters.size() < limit) {
    const std::uint32_t next = fat_entry(clusters.back());
    if (!is_cluster(next)) {
      if (damage != nullptr) *damage = chain_end_damage(next);
      break;
    }
    ++lap;
    if (next == tortoise) {
      // A loop of `lap` clusters: keep the chain up to its first repeat.
      clusters.push_back(next);
      std::size_t start = 0;
      while (clusters[start] != clusters[start + lap]) ++start;
      clusters.resize(start + lap);
      if (damage != nullptr) *damage = "cluster chain loops";
      break;
    }
    if (lap == power) {
      tortoise = next;
      power *= 2;
      lap = 0;
    }
    clusters.push_back(next);
  }
}

std::size_t fat_volume::read_clusters(const std::vector<std::uint32_t>& chain, std::uint8_t* buffer,
                                      std::size_t limit) const {
  const std::size_t cluster = layout_.cluster_bytes;
  std::size_t done = 0;
  std::size_t at = 0;
  while (at < chain.size() && done < limit) {
    std::size_t run = 1;
    while (at + run < chain.size() && chain[at + run] == chain[at] + run &&
           (run + 1) * cluster <= max_run_bytes && done + (run + 1) * cluster <= limit) {
      ++run;
    }
    const std::size_t wanted = std::min(run * cluster, limit - done);
    const std::uint64_t offset =
        layout_.data_offset + static_cast<std::uint64_t>(chain[at] - 2) * cluster;
    const std::size_t got = image_->read(offset, buffer + done, wanted);
    done += got;
    if (got < wanted) break;
    at += run;
  }
  return done;
}
