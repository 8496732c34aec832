// The hunks of a CHD image held decompressed, most recently used kept, within one memory
// budget; hunks a read-ahead hint names are made ahead on a few worker threads, since
// decompressing, not reading, is what a scan of a compressed image waits for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class chd_hunk_cache {
 public:
  /// Fills `bytes` (sized to a hunk) with hunk `key`; false when it cannot be made.
  using maker = std::function<bool(std::uint64_t key, std::vector<std::uint8_t>& bytes)>;

  chd_hunk_cache(std::size_t hunk_bytes, std::size_t capacity_bytes, maker make);
  ~chd_hunk_cache();
  chd_hunk_cache(const chd_hunk_cache&) = delete;
  chd_hunk_cache& operator=(const chd_hunk_cache&) = delete;

  /// Copies `length` bytes from `within` hunk `key`; false when the hunk cannot be made.
  bool copy(std::uint64_t key, std::size_t within, std::uint8_t* bytes, std::size_t length);
  /// Has the hunks `keys` made ahead, as many as the budget holds.
  void prefetch(const std::vector<std::uint64_t>& keys);

 private:
  using held_hunk = std::pair<std::uint64_t, std::vector<std::uint8_t>>;
  bool copy_held(std::uint64_t key, std::size_t within, std::uint8_t* bytes, std::size_t length);
  void hold(std::uint64_t key, const std::vector<std::uint8_t>& made);
  bool make(std::unique_lock<std::mutex>& guard, std::uint64_t key,
            std::vector<std::uint8_t>& made);
  void work();

  std::size_t hunk_bytes_;
  std::size_t capacity_hunks_;
  maker make_;
  std::mutex lock_;
  std::list<held_hunk> held_;  // the most recently used first
  std::unordered_map<std::uint64_t, std::list<held_hunk>::iterator> index_;
  std::deque<std::uint64_t> waiting_;         // hunks to make ahead
  std::unordered_set<std::uint64_t> making_;  // hunks a thread is making now
  std::condition_variable ready_;             // work is waiting
  std::condition_variable made_;              // a hunk was made
  std::size_t waiters_ = 0;                   // readers waiting on made_
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};
