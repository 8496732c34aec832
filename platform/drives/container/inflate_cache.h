// What the container images of one drive make to answer reads (inflated clusters and grains,
// L2 and grain tables, sector bitmaps) kept in one cache of several blocks within one memory
// budget, shared by every image of the drive: a chain of backing files, the extents of a
// descriptor. No layout then makes one block again and again, and no descriptor multiplies
// buffers. An account of what was made against what readers were given refuses an image that
// makes far more than it is read: its reads then fall short, and refusal() says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/disk_image.h"

class inflate_cache {
 public:
  using block = std::shared_ptr<const std::vector<std::uint8_t>>;
  /// Fills `bytes` (already sized) with a block's content; false when it cannot be made.
  using filler = std::function<bool(std::vector<std::uint8_t>& bytes)>;

  /// Blocks held at most, in bytes (the block last made is held whatever its size).
  static constexpr std::size_t default_capacity_bytes = std::size_t{160} << 20;
  /// Held at most while every block made is small: three times the largest block made, no
  /// less than this, no more than the capacity. Small clusters are rarely wanted twice, and
  /// memory touched for the first time costs more than the reads it would spare.
  static constexpr std::size_t small_capacity_bytes = std::size_t{16} << 20;
  /// What the images may make before any is read, and for each byte read after that.
  static constexpr std::uint64_t free_bytes = std::uint64_t{1} << 30;
  static constexpr std::uint64_t bytes_per_byte_read = 256;

  explicit inflate_cache(std::size_t capacity_bytes = default_capacity_bytes)
      : capacity_bytes_(capacity_bytes) {}

  /// A number no other image of this cache has, to key its blocks.
  std::uint64_t new_owner();
  /// Block `key` of `owner`, in the space `kind` (an image's own: tables, clusters): the one
  /// held, or `bytes` long made by `fill` and held. Null when `fill` fails, or when the account
  /// is spent (refusal() then says so).
  block get(std::uint64_t owner, int kind, std::uint64_t key, std::size_t bytes,
            const filler& fill);
  /// Counts `bytes` an image gave a reader, which lets the images make more.
  void delivered(std::uint64_t bytes);
  /// Why no more blocks are made, or null.
  const char* refusal() const;
  /// The bytes of every block made so far, and of everything the images gave readers.
  std::uint64_t made_bytes() const;
  std::uint64_t delivered_bytes() const;

 private:
  struct block_key {
    std::uint64_t owner;
    int kind;
    std::uint64_t key;
    bool operator==(const block_key&) const = default;
  };
  struct key_hash {
    std::size_t operator()(const block_key& k) const {
      return std::hash<std::uint64_t>()(k.key * 0x9E3779B97F4A7C15u ^ k.owner ^
                                        static_cast<std::uint64_t>(k.kind) << 56);
    }
  };
  using lru_list = std::list<std::pair<block_key, block>>;

  bool may_make(std::size_t bytes);
  void keep(const block_key& key, const block& made);

  mutable std::mutex lock_;
  std::size_t capacity_bytes_;
  std::size_t held_bytes_ = 0;
  std::size_t largest_bytes_ = 0;  // the largest block made so far
  lru_list recent_;                // most recently used first
  std::unordered_map<block_key, lru_list::iterator, key_hash> index_;
  std::uint64_t owners_ = 0;
  std::uint64_t made_bytes_ = 0;
  std::uint64_t delivered_bytes_ = 0;
  bool refused_ = false;
};

/// A container image whose tables or clusters live in its drive's cache: the cache, this
/// image's owner number in it, and the cache's refusal as the image's own.
class cached_disk_image : public disk_image {
 public:
  const char* refusal() const override { return cache_->refusal(); }

 protected:
  explicit cached_disk_image(std::shared_ptr<inflate_cache> cache)
      : cache_(std::move(cache)), owner_(cache_->new_owner()) {}

  std::shared_ptr<inflate_cache> cache_;
  std::uint64_t owner_;
};
