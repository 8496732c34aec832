#include "platform/drives/container/chd_cache.h"

#include <algorithm>
#include <cstring>

namespace {

// Workers making hunks ahead: a few, so that the scan itself keeps a processor.
unsigned worker_count() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors / 2, 1u, 6u);
}

}  // namespace

chd_hunk_cache::chd_hunk_cache(std::size_t hunk_bytes, std::size_t capacity_bytes, maker make)
    : hunk_bytes_(hunk_bytes),
      capacity_hunks_(std::max<std::size_t>(capacity_bytes / hunk_bytes, 4)),
      make_(std::move(make)) {}

chd_hunk_cache::~chd_hunk_cache() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool chd_hunk_cache::copy_held(std::uint64_t key, std::size_t within, std::uint8_t* bytes,
                               std::size_t length) {
  const auto found = index_.find(key);
  if (found == index_.end()) return false;
  held_.splice(held_.begin(), held_, found->second);
  std::memcpy(bytes, &found->second->second[within], length);
  return true;
}

// Holds `made` as hunk `key` (the lock held), letting the least recently used go.
void chd_hunk_cache::hold(std::uint64_t key, const std::vector<std::uint8_t>& made) {
  if (index_.count(key) != 0) return;
  held_.emplace_front(key, made);
  index_[key] = held_.begin();
  while (held_.size() > capacity_hunks_) {
    index_.erase(held_.back().first);
    held_.pop_back();
  }
}

// Makes hunk `key` with the lock released meanwhile, so that readers and workers on other
// threads go on, and holds it; others wanting it wait instead of making it twice.
bool chd_hunk_cache::make(std::unique_lock<std::mutex>& guard, std::uint64_t key,
                          std::vector<std::uint8_t>& made) {
  making_.insert(key);
  guard.unlock();
  made.assign(hunk_bytes_, 0);
  const bool good = make_(key, made);
  guard.lock();
  making_.erase(key);
  if (good) hold(key, made);
  if (waiters_ > 0) made_.notify_all();
  return good;
}

bool chd_hunk_cache::copy(std::uint64_t key, std::size_t within, std::uint8_t* bytes,
                          std::size_t length) {
  std::unique_lock<std::mutex> guard(lock_);
  if (making_.count(key) != 0) {
    ++waiters_;
    made_.wait(guard, [&] { return making_.count(key) == 0; });
    --waiters_;
  }
  if (copy_held(key, within, bytes, length)) return true;
  std::vector<std::uint8_t> made;
  if (!make(guard, key, made)) return false;
  std::memcpy(bytes, &made[within], length);
  return true;
}

void chd_hunk_cache::prefetch(const std::vector<std::uint64_t>& keys) {
  std::size_t added = 0;
  std::size_t workers = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::uint64_t key : keys) {
      if (waiting_.size() >= capacity_hunks_ / 2) break;
      if (index_.count(key) == 0 && making_.count(key) == 0) {
        waiting_.push_back(key);
        ++added;
      }
    }
    if (added == 0) return;
    try {
      while (workers_.size() < worker_count()) workers_.emplace_back([this] { work(); });
    } catch (...) {
      // Without threads the hunks are made when read.
    }
    workers = workers_.size();
  }
  // As many workers woken as there are new hunks: the others would only find the queue empty.
  if (added >= workers) {
    ready_.notify_all();
  } else {
    for (std::size_t i = 0; i < added; ++i) ready_.notify_one();
  }
}

void chd_hunk_cache::work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ready_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const std::uint64_t key = waiting_.front();
    waiting_.pop_front();
    if (index_.count(key) != 0 || making_.count(key) != 0) continue;
    // Marked as being made, so that a reader wanting it waits rather than makes it too.
    making_.insert(key);
    guard.unlock();
    std::vector<std::uint8_t> made(hunk_bytes_);
    const bool good = make_(key, made);

    guard.lock();
    making_.erase(key);
    if (good) hold(key, std::move(made));
    if (waiters_ > 0) made_.notify_all();
  }
}
