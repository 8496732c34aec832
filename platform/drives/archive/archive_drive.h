// An archive seen as a DOS drive, whatever its format: its members as they would stand on an
// empty FAT disk after extracting them in archive order. The headers are read once, when the
// archive is opened; the drive then holds the whole tree and reads the archive again only for
// a member opened as an image, so open_child only reads what never changes and may run on
// several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/archive/archive_tree.h"
#include "platform/kernel/dos_drive.h"

/// One directory of an archive: "." and ".." first in a subdirectory, then its members in
/// the order of their first appearance in the archive.
struct archive_directory : dos_listing, std::enable_shared_from_this<archive_directory> {
  std::vector<std::uint32_t> nodes;                 // the tree node of each entry
  std::uint32_t node = 0;                           // the directory's own
  std::shared_ptr<const archive_directory> parent;  // nullptr for the root
};

/// The bytes of the member record `index` (of the records the tree was built from) describes;
/// nullptr with `reason` set.
using member_opener = std::function<source_ptr(const archive_record& record, std::uint32_t index,
                                               std::string& reason)>;

class archive_drive : public dos_drive {
 public:
  /// The drive over `tree`; `damage` (or nullptr) goes to the root listing. `members` (when
  /// set) gives the bytes of a member, for one that is itself an image or an archive.
  archive_drive(archive_tree tree, const char* damage, member_opener members = {})
      : tree_(std::move(tree)), damage_(damage), members_(std::move(members)) {}

  listing_ptr open_root() override;
  listing_ptr open_child(const dos_listing& parent, std::size_t index) override;
  listing_ptr open_parent(const dos_listing& listing) override;
  /// The path inside the archive of entry `index` of `listing`, names as stored and directories
  /// without a trailing separator ("." its directory's, ".." the parent's); "" when unknown.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override;
  source_ptr open_file(const dos_listing& listing, std::size_t index, std::string& reason) override;
  /// True when the record the path of entry `index` was taken from is UTF-8.
  bool stored_in_utf8(const dos_listing& listing, std::size_t index) const override;

 private:
  listing_ptr make_listing(std::uint32_t node,
                           std::shared_ptr<const archive_directory> parent) const;

  const archive_tree tree_;
  const char* const damage_;
  const member_opener members_;
};

/// The drive over the members `listing` holds, whose bytes `members` gives.
std::unique_ptr<dos_drive> make_archive_drive(archive_listing listing, member_opener members);
