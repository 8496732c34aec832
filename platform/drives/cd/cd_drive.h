// The dos_drive over a CD image: the primary volume's ISO 9660 tree as the DOS CD-ROM
// extensions show it, read-only, from a plain, raw or cue-described image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/open_status.h"
#include "platform/base/source_place.h"
#include "platform/drives/cd/cd_directory.h"
#include "platform/drives/cd/cd_source.h"
#include "platform/kernel/dos_drive.h"

/// Opens what `source` holds as a CD image: an ISO 9660 image (2048-byte sectors), a raw image
/// of 2352-byte sectors (Mode 1 or Mode 2 XA form 1), or a .cue sheet (told from its content,
/// not its name) naming such a data file (the first data track), which `place` opens.
/// not_this_kind: no ISO 9660 volume descriptor and no cue sheet. failed: `reason` set to the text
/// of the mount error.
open_status open_cd_image(const source_ptr& source, const source_place& place,
                          std::unique_ptr<dos_drive>& drive, std::string& reason);

/// Opens the drive over the data track `layout` lays out in `file` (an image a CD sheet or
/// footer described). not_this_kind: no ISO 9660 volume descriptor at the track's sector 16.
open_status open_cd_track(const source_ptr& file, const cd_track_layout& layout,
                          std::unique_ptr<dos_drive>& drive, std::string& reason);

class cd_drive : public dos_drive {
 public:
  /// The drive over `source` whose primary volume has the root directory `root`. Fails (nullptr,
  /// `reason` set) when the root lies outside the image.
  static std::unique_ptr<cd_drive> open(std::unique_ptr<cd_source> source, const cd_extent& root,
                                        std::string& reason);

  listing_ptr open_root() override { return root_; }
  listing_ptr open_child(const dos_listing& parent, std::size_t index) override;
  listing_ptr open_parent(const dos_listing& listing) override;
  /// The path in the image of entry `index` of `listing`, identifiers as recorded
  /// ("/GAMES/TETRIS.COM;1"); "" when `listing` is not this drive's or `index` is past its end.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override;
  /// The recorded data of file entry `index`, read as the image's logical sectors.
  source_ptr open_file(const dos_listing& listing, std::size_t index, std::string& reason) override;
  /// False: ISO 9660 identifiers are bytes, read as code page 437 as DOS reads them.
  bool stored_in_utf8(const dos_listing& /*listing*/, std::size_t /*index*/) const override {
    return false;
  }

 private:
  explicit cd_drive(std::unique_ptr<cd_source> source);
  listing_ptr open_subdirectory(const cd_listing& parent, std::size_t index);

  // Read-ahead may open children from several threads; the bookkeeping below takes turns.
  std::mutex lock_;
  std::shared_ptr<const cd_source> source_;  // shared with the files opened as images
  std::shared_ptr<const cd_listing> root_;
  // Each directory extent belongs to the first entry that led to it (parent extent, position):
  // a second entry sharing it is a cross-link, which could make a tree of endless paths.
  std::unordered_map<std::uint32_t, std::uint64_t> owners_;
  // Directory bytes the drive may still read over its life, so that overlapping extents in a
  // crafted image cannot make the work grow with the square of its size.
  std::uint64_t budget_bytes_ = 0;
};
