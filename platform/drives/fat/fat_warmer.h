// Fetches a FAT volume's directories into the system's cache ahead of a walk that would find
// them on the disk. A depth-first walk reads one directory after another and waits on each: a
// subdirectory's clusters are known only once its parent is read, so the hints it can give run
// one level ahead and each descent still waits. This reader goes breadth first instead: it asks
// for all the directories of one level at once, reads them in the order they lie in the image,
// and goes on with the next level, so the disk has many reads to serve at a time and a walk
// waits on about one level's reads instead of every directory's. A level is shared out among a
// few threads, as asking costs the asker's CPU. It only reads, into buffers of its own; what the
// walk reads is its own reads' result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/drives/fat/fat_volume.h"

class fat_warmer {
 public:
  /// For the directory tree from `root` (0: the fixed root of FAT12 and FAT16) of `volume`,
  /// read by `threads` threads (at least one).
  fat_warmer(const fat_volume& volume, std::uint32_t root, unsigned threads);
  ~fat_warmer();
  fat_warmer(const fat_warmer&) = delete;
  fat_warmer& operator=(const fat_warmer&) = delete;

  /// Starts reading, the first time only. False when no thread could be had.
  bool start();
  /// Waits until it has read all it will read.
  void wait();

  /// The threads this process's CPUs get: one a CPU, at most 4.
  static unsigned default_threads();

 private:
  struct shared_level;

  void run(unsigned part, fat_volume volume);
  void next_level() noexcept;

  fat_volume volume_;
  std::uint32_t root_;
  unsigned threads_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  std::unique_ptr<shared_level> level_;
  std::vector<std::thread> workers_;
};
