#include "platform/drives/fat/fat_drive.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_warmer.h"

namespace {

// The blocks this process has read from a disk so far (what the system's cache did not hold).
long blocks_read() {
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

class fat_drive : public dos_drive {
 public:
  fat_drive(std::unique_ptr<disk_image> image, const fat_layout& layout)
      : volume_(std::move(image), layout),
        warmer_(volume_, root_key(), fat_warmer::default_threads()) {}

  listing_ptr open_root() override {
    std::lock_guard<std::mutex> hold(lock_);
    return read_directory(root_key(), nullptr, "");
  }

  listing_ptr open_child(const dos_listing& parent, std::size_t index) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto* directory = dynamic_cast<const fat_listing*>(&parent);
    if (directory == nullptr || index >= parent.entries.size()) return nullptr;
    return open_subdirectory(*directory, static_cast<std::uint32_t>(index));
  }

  listing_ptr open_parent(const dos_listing& listing) override {
    const auto* directory = dynamic_cast<const fat_listing*>(&listing);
    if (directory == nullptr) return nullptr;
    if (directory->parent != nullptr) return directory->parent;
    return directory->shared_from_this();
  }

  // The names as the entries store them, in code page 437.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override {
    const auto* directory = dynamic_cast<const fat_listing*>(&listing);
    if (directory == nullptr || index >= directory->entries.size()) return {};
    const char* name = directory->entries[index].name;
    std::string path = directory->path;
    if (std::strcmp(name, "..") == 0) {
      path = directory->parent != nullptr ? directory->parent->path : "";
    } else if (std::strcmp(name, ".") != 0) {
      path += '/';
      path += name;
    }
    return path.empty() ? "/" : path;
  }
  bool stored_in_utf8(const dos_listing& /*listing*/, std::size_t /*index*/) const override {
    return false;
  }

 private:
  std::uint32_t root_key() const {
    return volume_.layout().fat_bits == 32 ? volume_.layout().root_cluster : 0;
  }

  listing_ptr open_subdirectory(const fat_listing& parent, std::uint32_t index) {
    const std::uint32_t cluster = parent.entries[index].drive_ref;
    if (!volume_.is_cluster(cluster)) return damaged(parent, "cluster outside the volume");
    if (cluster == root_key()) return damaged(parent, "directory loops");
    // Each directory belongs to the one entry that first led to it. A second entry sharing its
    // clusters (a cross-link, or a loop back up the tree) is refused, so that a damaged volume
    // cannot make a tree of endless or exponentially many paths.
    const std::uint64_t owner = (static_cast<std::uint64_t>(parent.first_cluster) << 32) | index;
    auto [known, inserted] = owners_.emplace(cluster, owner);
    if (!inserted && known->second != owner) return damaged(parent, "directory loops");
    note_descent();
    return read_directory(cluster, parent.shared_from_this(),
                          parent.path + "/" + parent.entries[index].name);
  }

  // A subdirectory that cannot be read at all: empty, with the reason.
  static listing_ptr damaged(const fat_listing& parent, const char* why) {
    auto listing = std::make_shared<fat_listing>();
    listing->parent = parent.shared_from_this();
    listing->damage = why;
    return listing;
  }

  listing_ptr read_directory(std::uint32_t cluster, std::shared_ptr<const fat_listing> parent,
                             std::string path) {
    std::shared_ptr<fat_listing> listing = read_fat_directory(volume_, cluster, scratch_);
    listing->parent = std::move(parent);
    listing->path = std::move(path);
    // The warmer goes a level at a time; these ask first for what the walk reads next.
    if (cold_) hint_subdirectories(volume_, *listing, scratch_);
    return listing;
  }

  // A walk that descends into an image the system holds in memory reads it faster than any
  // help could; one that meets the disk waits on every directory unless they are fetched ahead.
  // So the first descent, and every 16th after, look whether the disk was read since the drive
  // was made (its FAT asked for, its root read); from then on the directories are fetched ahead.
  void note_descent() {
    if (cold_ || descents_++ % 16 != 0 || blocks_read() == blocks_at_open_) return;
    cold_ = true;
    warmer_.start();
  }

  // One image, one FAT cache: reads ahead on other threads take their turn.
  std::mutex lock_;
  const long blocks_at_open_ = blocks_read();  // before the volume asks for its FAT
  fat_volume volume_;
  fat_scratch scratch_;
  fat_warmer warmer_;
  bool cold_ = false;  // the image is read from the disk
  std::uint32_t descents_ = 0;
  std::unordered_map<std::uint32_t, std::uint64_t> owners_;
};

}  // namespace

std::unique_ptr<dos_drive> make_fat_drive(std::unique_ptr<disk_image> image,
                                          const fat_layout& layout) {
  return std::make_unique<fat_drive>(std::move(image), layout);
}
