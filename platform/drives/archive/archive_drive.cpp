#include "platform/drives/archive/archive_drive.h"

#include <cstring>

#include "platform/dos_types.h"

listing_ptr archive_drive::make_listing(std::uint32_t node,
                                        std::shared_ptr<const archive_directory> parent) const {
  auto listing = std::make_shared<archive_directory>();
  const archive_node& directory = tree_.nodes[node];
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

listing_ptr archive_drive::open_root() {
  return make_listing(0, nullptr);
}

listing_ptr archive_drive::open_child(const dos_listing& parent, std::size_t index) {
  const auto* directory = dynamic_cast<const archive_directory*>(&parent);
  if (directory == nullptr || index >= directory->nodes.size()) return nullptr;
  return make_listing(directory->nodes[index], directory->shared_from_this());
}

listing_ptr archive_drive::open_parent(const dos_listing& listing) {
  const auto* directory = dynamic_cast<const archive_directory*>(&listing);
  if (directory == nullptr) return nullptr;
  if (directory->parent != nullptr) return directory->parent;
  return directory->shared_from_this();
}

std::string archive_drive::stored_path(const dos_listing& listing, std::size_t index) const {
  const auto* directory = dynamic_cast<const archive_directory*>(&listing);
  if (directory == nullptr || index >= directory->nodes.size()) return "";
  return ::stored_path(tree_, directory->nodes[index]);
}

source_ptr archive_drive::open_file(const dos_listing& listing, std::size_t index,
                                    std::string& reason) {
  const auto* directory = dynamic_cast<const archive_directory*>(&listing);
  if (directory == nullptr || index >= directory->nodes.size() || !members_) {
    return dos_drive::open_file(listing, index, reason);
  }
  const archive_node& node = tree_.nodes[directory->nodes[index]];
  return members_(tree_.records[node.record], node.record, reason);
}

bool archive_drive::stored_in_utf8(const dos_listing& listing, std::size_t index) const {
  const auto* directory = dynamic_cast<const archive_directory*>(&listing);
  if (directory == nullptr || index >= directory->nodes.size()) return false;
  return ::stored_in_utf8(tree_, directory->nodes[index]);
}

std::unique_ptr<dos_drive> make_archive_drive(archive_listing listing, member_opener members) {
  const char* damage = listing.damage;
  return std::make_unique<archive_drive>(build_tree(std::move(listing.records)), damage,
                                         std::move(members));
}
