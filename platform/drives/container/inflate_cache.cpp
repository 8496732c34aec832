#include "platform/drives/container/inflate_cache.h"

#include <algorithm>

std::uint64_t inflate_cache::new_owner() {
  std::lock_guard<std::mutex> hold(lock_);
  return ++owners_;
}

inflate_cache::block inflate_cache::get(std::uint64_t owner, int kind, std::uint64_t key,
                                        std::size_t bytes, const filler& fill) {
  const block_key wanted{owner, kind, key};
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = index_.find(wanted);
    if (found != index_.end()) {
      recent_.splice(recent_.begin(), recent_, found->second);
      return found->second->second;
    }
    if (!may_make(bytes)) return nullptr;
  }
  // Made without the lock, so that other readers of held blocks do not wait for an inflate.
  auto made = std::make_shared<std::vector<std::uint8_t>>(bytes);
  if (!fill(*made)) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto found = index_.find(wanted);
  if (found != index_.end()) return found->second->second;  // another reader made it meanwhile
  keep(wanted, made);
  return made;
}

// Counts `bytes` about to be made; false when that would spend the account.
bool inflate_cache::may_make(std::size_t bytes) {
  if (refused_) return false;
  const std::uint64_t allowed = free_bytes + bytes_per_byte_read * delivered_bytes_;
  if (made_bytes_ + bytes > allowed) {
    refused_ = true;
    return false;
  }
  made_bytes_ += bytes;
  return true;
}

void inflate_cache::keep(const block_key& key, const block& made) {
  recent_.emplace_front(key, made);
  index_[key] = recent_.begin();
  held_bytes_ += made->size();
  largest_bytes_ = std::max(largest_bytes_, made->size());
  const std::size_t limit = std::min(
      capacity_bytes_, std::max(small_capacity_bytes, largest_bytes_ > capacity_bytes_ / 3
                                                          ? capacity_bytes_
                                                          : 3 * largest_bytes_));
  while (held_bytes_ > limit && recent_.size() > 1) {
    held_bytes_ -= recent_.back().second->size();
    index_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

void inflate_cache::delivered(std::uint64_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  delivered_bytes_ += bytes;
}

const char* inflate_cache::refusal() const {
  std::lock_guard<std::mutex> hold(lock_);
  return refused_ ? "image inflates far more than it is read" : nullptr;
}

std::uint64_t inflate_cache::made_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return made_bytes_;
}

std::uint64_t inflate_cache::delivered_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return delivered_bytes_;
}
