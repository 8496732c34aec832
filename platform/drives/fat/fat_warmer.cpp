#include "platform/drives/fat/fat_warmer.h"

#include <sched.h>

#include <algorithm>
#include <barrier>
#include <new>
#include <system_error>

#include "platform/drives/fat/fat_directory.h"

namespace {

// Directories read at most: beyond that the walk reads its own, as it would without this.
constexpr std::size_t max_directories = 1 << 18;

}  // namespace

// What the threads share. Between two levels, when every thread has arrived, the barrier's
// completion (one thread's, the others waiting) gathers the next level: each thread then sees
// the same level and the same decision to go on.
struct fat_warmer::shared_level {
  explicit shared_level(fat_warmer& owner, unsigned threads)
      : found(threads), sync(threads, completion{&owner}) {}
  struct completion {
    fat_warmer* owner;
    void operator()() noexcept { owner->next_level(); }
  };
  std::vector<std::uint32_t> directories;         // sorted: the order they lie in the image
  std::vector<std::vector<std::uint32_t>> found;  // each thread's subdirectories
  std::unordered_set<std::uint32_t> seen;
  std::size_t read = 0;
  bool done = false;
  std::barrier<completion> sync;
};

fat_warmer::fat_warmer(const fat_volume& volume, std::uint32_t root, unsigned threads)
    : volume_(volume.sibling()), root_(root), threads_(std::max(1u, threads)) {}

fat_warmer::~fat_warmer() {
  stopping_ = true;
  wait();
}

unsigned fat_warmer::default_threads() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return static_cast<unsigned>(std::clamp(CPU_COUNT(&cpus), 1, 4));
}

bool fat_warmer::start() {
  if (started_) return !workers_.empty();
  started_ = true;
  try {
    level_ = std::make_unique<shared_level>(*this, threads_);
    level_->directories.push_back(root_);
    level_->seen.insert(root_);
    for (unsigned part = 0; part < threads_; ++part) {
      workers_.emplace_back(&fat_warmer::run, this, part, volume_.sibling());
    }
  } catch (const std::system_error&) {
    // The threads to be had read their shares; the barrier stops waiting for the others. What
    // no thread reads the walk reads itself, as it would anyway.
    for (std::size_t missing = workers_.size(); missing < threads_; ++missing) {
      level_->sync.arrive_and_drop();
    }
  } catch (const std::bad_alloc&) {
    // No room for the shared level: no thread started.
  }
  return !workers_.empty();
}

void fat_warmer::wait() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void fat_warmer::next_level() noexcept {
  shared_level& level = *level_;
  level.read += level.directories.size();
  level.directories.clear();
  try {
    // A cluster met before (a loop, a cross-link) is not read again.
    for (std::vector<std::uint32_t>& found : level.found) {
      for (std::uint32_t cluster : found) {
        if (level.seen.insert(cluster).second) level.directories.push_back(cluster);
      }
      found.clear();
    }
    std::sort(level.directories.begin(), level.directories.end());
  } catch (const std::bad_alloc&) {
    level.directories.clear();  // short of memory: the walk reads what was not fetched
  }
  level.done = level.directories.empty() || level.read >= max_directories || stopping_;
}

// Each thread asks for its share of the level, then reads it.
void fat_warmer::run(unsigned part, fat_volume volume) {
  shared_level& level = *level_;
  fat_scratch scratch;
  std::vector<std::uint32_t> asked;
  while (!level.done) {
    const std::size_t size = level.directories.size();
    const auto first = level.directories.begin() + size * part / threads_;
    const auto last = level.directories.begin() + size * (part + 1) / threads_;
    std::vector<std::uint32_t>& found = level.found[part];
    try {
      asked.assign(first, last);
      will_need_directories(volume, asked, scratch);
      for (auto at = first; at != last && !stopping_; ++at) {
        const auto listing = read_fat_directory(volume, *at, scratch);
        for (const auto& [cluster, index] : subdirectories(volume, *listing)) {
          found.push_back(cluster);
        }
      }
    } catch (const std::bad_alloc&) {
      // What this share did not read the walk reads itself.
    }
    level.sync.arrive_and_wait();
  }
}
