// A ZIP archive seen as a DOS drive: its members as they would stand on an empty FAT disk after
// extracting them in archive order. The central directory is read once, when the archive is
// opened; the drive then holds the whole tree and never reads the file again, so open_child
// only reads what never changes and may run on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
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

/// The bytes of the member record `index` describes; nullptr with `reason` set.
using member_opener =
    std::function<source_ptr(const zip_record& record, std::uint32_t index, std::string& reason)>;

class zip_drive : public dos_drive {
 public:
  /// The drive over `tree`; `damage` (or nullptr) goes to the root listing. `members` (when
  /// set) gives the bytes of a member, for one that is itself an image or an archive.
  zip_drive(zip_tree tree, const char* damage, member_opener members = {})
      : tree_(std::move(tree)), damage_(damage), members_(std::move(members)) {}

  listing_ptr open_root() override;
  listing_ptr open_child(const dos_listing& parent, std::size_t index) override;
  listing_ptr open_parent(const dos_listing& listing) override;
  /// The path inside the archive of entry `index` of `listing`, names as stored and directories
  /// without a trailing separator ("." its directory's, ".." the parent's); "" when unknown.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override;
  source_ptr open_file(const dos_listing& listing, std::size_t index, std::string& reason) override;
  /// True when the record the path of entry `index` was taken from has the UTF-8 flag.
  bool stored_in_utf8(const dos_listing& listing, std::size_t index) const override;

 private:
  listing_ptr make_listing(std::uint32_t node, std::shared_ptr<const zip_listing> parent) const;

  const zip_tree tree_;
  const char* const damage_;
  const member_opener members_;
};

/// Opens what `source` holds as a ZIP archive (a self-extracting program with an archive
/// appended included), told from its end-of-central-directory record.
/// not_this_kind: no end record. failed: `reason` set to the text of the mount error ("split
/// archives are not supported", "central directory outside the archive", "encrypted central
/// directory").
open_status open_zip_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
