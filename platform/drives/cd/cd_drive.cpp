#include "platform/drives/cd/cd_drive.h"

#include <cstring>
#include <memory>

#include "platform/dos_types.h"

namespace {

constexpr std::uint64_t root_owner = UINT64_MAX;
// Directory bytes a drive may read: some for any image, then four times the image, enough to
// read every directory of a sound one again a few times as the directory cache forgets them.
constexpr std::uint64_t base_budget_bytes = 16u * 1024 * 1024;
constexpr std::uint64_t budget_per_image_byte = 4;

}  // namespace

cd_drive::cd_drive(std::unique_ptr<cd_source> source) : source_(std::move(source)) {
  budget_bytes_ =
      base_budget_bytes + budget_per_image_byte * source_->sector_count() * cd_sector_bytes;
}

std::unique_ptr<cd_drive> cd_drive::open(std::unique_ptr<cd_source> source, const cd_extent& root,
                                         std::string& reason) {
  if (root.sector >= source->sector_count()) {
    reason = "root directory outside the image";
    return nullptr;
  }
  std::unique_ptr<cd_drive> drive(new cd_drive(std::move(source)));
  drive->owners_.emplace(root.sector, root_owner);
  drive->root_ = read_cd_directory(*drive->source_, root, nullptr, "", drive->budget_bytes_);
  return drive;
}

listing_ptr cd_drive::open_child(const dos_listing& parent, std::size_t index) {
  const auto* directory = dynamic_cast<const cd_listing*>(&parent);
  if (directory == nullptr || index >= directory->extents.size()) return nullptr;
  return open_subdirectory(*directory, index);
}

listing_ptr cd_drive::open_parent(const dos_listing& listing) {
  const auto* directory = dynamic_cast<const cd_listing*>(&listing);
  if (directory == nullptr) return nullptr;
  if (directory->parent != nullptr) return directory->parent;
  return directory->shared_from_this();
}

listing_ptr cd_drive::open_subdirectory(const cd_listing& parent, std::size_t index) {
  const cd_extent& extent = parent.extents[index];
  const std::uint64_t owner = (std::uint64_t{parent.extent.sector} << 32) | index;
  std::string path = parent.path + "/" + parent.identifiers[index];
  std::lock_guard<std::mutex> hold(lock_);
  auto [known, inserted] = owners_.emplace(extent.sector, owner);
  if (!inserted && known->second != owner) {
    // A second way into one directory's records (a cross-link, or a loop through another
    // branch) would let a descent list it by endless or exponentially many paths.
    auto crossed = std::make_shared<dos_listing>();
    crossed->damage = "directory loops";
    return crossed;
  }
  return read_cd_directory(*source_, extent, parent.shared_from_this(), path, budget_bytes_);
}

source_ptr cd_drive::open_file(const dos_listing& listing, std::size_t index, std::string& reason) {
  const auto* directory = dynamic_cast<const cd_listing*>(&listing);
  if (directory == nullptr || index >= directory->extents.size() ||
      (listing.entries[index].attribute & attribute_directory)) {
    return dos_drive::open_file(listing, index, reason);
  }
  const cd_extent& extent = directory->extents[index];
  if (listing.entries[index].size != extent.length_bytes) {
    reason = "a file of several extents cannot be opened as an image";
    return nullptr;
  }
  const std::uint64_t sectors =
      (std::uint64_t{extent.length_bytes} + cd_sector_bytes - 1) / cd_sector_bytes;
  if (extent.sector > source_->sector_count() ||
      sectors > source_->sector_count() - extent.sector) {
    reason = "file runs past the end of the image";
    return nullptr;
  }
  return make_sector_source(source_, extent.sector, extent.length_bytes);
}

std::string cd_drive::stored_path(const dos_listing& listing, std::size_t index) const {
  const auto* directory = dynamic_cast<const cd_listing*>(&listing);
  if (directory == nullptr || index >= directory->identifiers.size()) return "";
  if (std::strcmp(directory->entries[index].name, ".") == 0) {
    return directory->path.empty() ? "/" : directory->path;
  }
  if (std::strcmp(directory->entries[index].name, "..") == 0) {
    const cd_listing* up = directory->parent.get();
    return up == nullptr || up->path.empty() ? "/" : up->path;
  }
  return directory->path + "/" + directory->identifiers[index];
}
