// A ZIP archive seen as a DOS drive: its members as they would stand on an empty FAT disk after
// extracting them in archive order. The central directory is read once, when the archive is
// opened; the drive then holds the whole tree and never reads the file again, so open_child
// only reads what never changes and may run on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/zip/zip_central.h"
#include "platform/drives/zip/zip_tree.h"
#include "platform/kernel/dos_drive.h"

/// One directory of an archive: "." and ".." first in a subdirectory, then its members in
/// the order of their first appearance in the central directory.
struct zip_listing : dos_listing, std::enable_shared_from_this<zip_listing> {
  std::vector<std::uint32_t> nodes;           // the tree node of each entry
  std::uint32_t node = 0;                     // the directory's own
  std::shared_ptr<const zip_listing> parent;  // nullptr for the root
};

class zip_drive : public dos_drive {
 public:
  /// The drive over `tree`; `damage` (or nullptr) goes to the root listing.
  zip_drive(zip_tree tree, const char* damage) : tree_(std::move(tree)), damage_(damage) {}

  listing_ptr open_root() override;
  listing_ptr open_child(const dos_listing& parent, std::size_t index) override;
  listing_ptr open_parent(const dos_listing& listing) override;
  /// The path inside the archive of entry `index` of `listing`, names as stored and directories
  /// without a trailing separator ("." its directory's, ".." the parent's); "" when unknown.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override;
  /// True when the record the path of entry `index` was taken from has the UTF-8 flag.
  bool stored_in_utf8(const dos_listing& listing, std::size_t index) const override;

 private:
  listing_ptr make_listing(std::uint32_t node, std::shared_ptr<const zip_listing> parent) const;

  const zip_tree tree_;
  const char* const damage_;
};

/// Opens what `source` holds as a ZIP archive (a self-extracting program with an archive
/// appended included), told from its end-of-central-directory record.
/// not_this_kind: no end record. failed: `reason` set to the text of the mount error ("split
/// archives are not supported", "central directory outside the archive", "encrypted central
/// directory").
open_status open_zip_archive(const byte_source& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
