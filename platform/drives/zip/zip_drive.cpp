#include "platform/drives/zip/zip_drive.h"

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

bool zip_drive::stored_in_utf8(const dos_listing& listing, std::size_t index) const {
  const auto* directory = dynamic_cast<const zip_listing*>(&listing);
  if (directory == nullptr || index >= directory->nodes.size()) return false;
  return ::stored_in_utf8(tree_, directory->nodes[index]);
}

open_status open_zip_archive(const byte_source& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  zip_central central;
  const open_status result = read_central(source, source.size(), central, reason);
  if (result != open_status::opened) return result;
  // Everything the drive shows has been read: the drive keeps no hold on the source.
  drive = std::make_unique<zip_drive>(build_tree(std::move(central.records)), central.damage);
  return open_status::opened;
}
