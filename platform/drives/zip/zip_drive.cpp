#include "platform/drives/zip/zip_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_types.h"

listing_ptr zip_drive::make_listing(std::uint32_t node,
                                    std::shared_ptr<const zip_listing> parent) const {
  auto listing = std::make_shared<zip_listing>();
  const zip_node& directory = tree_.nodes[node];
  listing->node = node;
  if (parent != nullptr) {
    // The dot entries carry the directory's own fields.
    for (const char* dots : {".", ".."}) {
      dos_entry entry = directory.entry;
      std::strcpy(entry.name, dots);
      listing->entries.push_back(entry);
    }
    listing->nodes = {node, directory.parent};
  } else {
    listing->damage = damage_;
  }
  listing->entries.reserve(listing->entries.size() + directory.children.size());
  for (std::uint32_t child : directory.children) {
    listing->entries.push_back(tree_.nodes[child].entry);
    listing->nodes.push_back(child);
  }
  listing->parent = std::move(parent);
  return listing;
}

listing_ptr zip_drive::open_root() {
  return make_listing(0, nullptr);
}

listing_ptr zip_drive::open_child(const dos_listing& parent, std::size_t index) {
  const auto* directory = dynamic_cast<const zip_listing*>(&parent);
  if (directory == nullptr || index >= directory->nodes.size()) return nullptr;
  return make_listing(directory->nodes[index], directory->shared_from_this());
}

listing_ptr zip_drive::open_parent(const dos_listing& listing) {
  const auto* directory = dynamic_cast<const zip_listing*>(&listing);
  if (directory == nullptr) return nullptr;
  if (directory->parent != nullptr) return directory->parent;
  return directory->shared_from_this();
}

std::string zip_drive::stored_path(const dos_listing& listing, std::size_t index) const {
  const auto* directory = dynamic_cast<const zip_listing*>(&listing);
  if (directory == nullptr || index >= directory->nodes.size()) return "";
  return ::stored_path(tree_, directory->nodes[index]);
}

zip_open open_zip_archive(int fd, const char* path, std::unique_ptr<dos_drive>& drive,
                          std::string& reason) {
  (void)path;  // the caller names the archive in its messages
  struct stat status;
  if (fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    return zip_open::failed;
  }
  std::uint64_t size = 0;
  if (S_ISREG(status.st_mode)) {
    size = static_cast<std::uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    const off_t end = lseek(fd, 0, SEEK_END);
    size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  zip_central central;
  const zip_open result = read_central(fd, size, central, reason);
  if (result != zip_open::opened) return result;
  // Everything the drive shows has been read.
  close(fd);
  drive = std::make_unique<zip_drive>(build_tree(std::move(central.records)), central.damage);
  return zip_open::opened;
}
