// A FAT volume inside an image file, read-only. Images come from anywhere, so nothing read from
// one is trusted: every read is clipped to the file, every cluster number checked against the
// cluster count, and every chain stops at the first repeat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/disk_image.h"

/// Where a volume's parts lie in the image, in bytes from the image's start.
struct fat_layout {
  int fat_bits = 0;  // 12, 16 or 32, by cluster count
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;  // the FAT in use
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12/16: the fixed root directory
  std::uint32_t root_entries = 0;
  std::uint64_t data_offset = 0;    // cluster 2
  std::uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1 exist
  std::uint32_t root_cluster = 0;   // FAT32
  int partition = 0;                // the partition it lies in; 0 for a bare volume
};

/// Reads the boot sector at `offset`. True, with `layout` filled, when it holds a BIOS parameter
/// block that describes a consistent FAT volume.
bool read_fat_layout(const disk_image& image, std::uint64_t offset, fat_layout& layout);

/// The largest directory FAT allows: 65536 entries of 32 bytes.
inline constexpr std::size_t max_directory_bytes = 65536 * 32;

class fat_volume {
 public:
  /// The volume `layout` describes on `image`. With `hint_fat`, the FAT is asked for ahead of
  /// the walk, as every chain is looked up in it.
  fat_volume(std::shared_ptr<const disk_image> image, const fat_layout& layout,
             bool hint_fat = true);
  /// Another reader of the same volume with a FAT cache of its own, for another thread.
  fat_volume sibling() const { return fat_volume(image_, layout_, false); }

  const fat_layout& layout() const { return layout_; }
  bool is_cluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < layout_.cluster_count;
  }
  /// The clusters of the chain from `first`, at most `limit` of them, into `clusters`. It stops
  /// after the last cluster whose successor is the end mark, free, bad, out of range, unreadable or
  /// a repeat; for all but the end mark, `damage` (when given) is set to why.
  void chain(std::uint32_t first, std::size_t limit, std::vector<std::uint32_t>& clusters,
             const char** damage = nullptr);
  /// Reads the clusters of `chain` in order into `buffer`, at most `limit` bytes, merging
  /// neighbours into one read; returns how many bytes were read, fewer at the first short read.
  std::size_t read_clusters(const std::vector<std::uint32_t>& chain, std::uint8_t* buffer,
                            std::size_t limit) const;
  /// Says the directories starting at `clusters` (sorted) will be read soon: their first
  /// clusters, neighbours in one hint.
  void will_need_clusters(const std::vector<std::uint32_t>& clusters) const;
  /// Reads up to `length` bytes at `offset` into `buffer`; returns how many.
  std::size_t read_bytes(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    return image_->read(offset, buffer, length);
  }
  /// Why the image now refuses reads it could make (disk_image::refusal), or null.
  const char* image_refusal() const { return image_->refusal(); }

 private:
  struct fat_block {
    std::uint64_t index = UINT64_MAX;
    std::vector<std::uint8_t> bytes;
  };
  static constexpr std::size_t block_bytes = 64 * 1024;

  const char* chain_end_damage(std::uint32_t next) const;
  /// The FAT entry of `cluster`, or 0xFFFFFFFF when the FAT cannot be read there.
  std::uint32_t fat_entry(std::uint32_t cluster);
  const std::uint8_t* fat_bytes_at(std::uint64_t offset, std::size_t count);
  const fat_block& block(std::uint64_t index);

  std::shared_ptr<const disk_image> image_;
  fat_layout layout_;
  std::array<fat_block, 16> blocks_;
  std::size_t next_victim_ = 0;
  std::size_t last_hit_ = 0;
};
