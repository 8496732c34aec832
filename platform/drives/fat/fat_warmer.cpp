#include "platform/drives/fat/fat_warmer.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/drives/fat/fat_directory.h"

namespace {

// Directories asked for in one go, at most: a very wide level is taken in parts, so that what
// the system fetches for a part is still cached when the part is read.
constexpr std::size_t batch_directories = 4096;
// Directories read at most: beyond that the walk reads its own, as it would without this.
constexpr std::size_t max_directories = 1 << 18;

}  // namespace

fat_warmer::fat_warmer(const fat_volume& volume, std::uint32_t root)
    : volume_(volume.sibling()), root_(root) {}

fat_warmer::~fat_warmer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool fat_warmer::start() {
  if (started_) return thread_.joinable();
  started_ = true;
  try {
    thread_ = std::thread(&fat_warmer::run, this, volume_.sibling());
  } catch (const std::system_error&) {
    // No thread to be had: the walk reads alone, as it would anyway.
  }
  return thread_.joinable();
}

void fat_warmer::wait() {
  if (thread_.joinable()) thread_.join();
}

void fat_warmer::run(fat_volume volume) {
  try {
    fat_scratch scratch;
    std::unordered_set<std::uint32_t> seen{root_};
    std::vector<std::uint32_t> level{root_};
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> part;
    std::size_t read = 0;
    while (!level.empty() && read < max_directories) {
      // In the order they lie in the image, neighbours asked for together.
      std::sort(level.begin(), level.end());
      next.clear();
      for (std::size_t at = 0; at < level.size() && read < max_directories;) {
        const std::size_t end = std::min(level.size(), at + batch_directories);
        part.assign(level.begin() + at, level.begin() + end);
        part.erase(std::remove(part.begin(), part.end(), 0u), part.end());
        volume.will_need_clusters(part);
        for (; at < end; ++at, ++read) {
          if (stopping_) return;
          const auto listing = read_fat_directory(volume, level[at], scratch);
          // A cluster met before (a loop, a cross-link) is not read again.
          for (const auto& [cluster, index] : subdirectories(volume, *listing)) {
            if (seen.insert(cluster).second) next.push_back(cluster);
          }
        }
      }
      level.swap(next);
    }
  } catch (const std::bad_alloc&) {
    // Short of memory: the walk reads what was not fetched.
  }
}
