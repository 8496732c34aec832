// A drive as the DOS kernel sees it: directories that can be listed, and opened by the entry
// that leads to them. Each kind of drive lives in a folder of its own: a host directory
// (drives/host), a FAT image, bare or in a VHD, VHDX, qcow2, QED, VMDK, VDI, Parallels, CHD, IMD
// or Teledisk container (drives/fat over drives/container), a CD image (drives/cd), a ZIP, 7z,
// tar, ARJ, LHA or CAB archive (drives/archive), and the tests' memory drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"
#include "platform/dta.h"

/// One directory, read once, with its entries in the order a search delivers them. A drive
/// derives from it to keep what it needs to open the entries' subdirectories.
struct dos_listing {
  virtual ~dos_listing() = default;
  std::vector<dos_entry> entries;
  // The directory exists but could not be read: the system's error number; no entries.
  int error = 0;
  // The entries end early because the directory is damaged (an image's chain that loops, a
  // cluster outside the volume): why, in a few words.
  const char* damage = nullptr;
  // A hash index of the entries' positions by name, built by the first exact lookup for the
  // number of entries then held.
  mutable std::vector<std::uint32_t> by_name;
  mutable std::size_t by_name_entries = 0;
  // Set with the index: no name changes under dos_upper and no two fold to one name, so that
  // every entry is the one its name reaches.
  mutable bool names_distinct = false;
  // The position + 1 find_named found last by its exact name (0: none): the scan names each
  // entry twice in a row, when it is delivered and when its attributes are asked.
  mutable std::uint32_t last_named = 0;
  // Set by a drive that lists equal names side by side (one that sorts its entries by name), so
  // that has_settled_names needs one look at each name and its neighbour.
  bool names_grouped = false;
  // has_settled_names, once asked: -1 before.
  mutable std::int8_t names_settled = -1;
  // Set, with names_grouped and names_settled, by a drive whose entries after a leading "." and
  // ".." are in ascending byte order of their names, none repeated, each a valid DOS name
  // zero-padded to its 13 bytes: a lookup then searches by halves, no index is ever built, and
  // every entry is deliverable and nameable.
  bool names_ordered = false;
  // Set by index_clean_names, with names_settled and names_distinct: every name is settled, none
  // repeated, none holds a separator or drive colon, each is zero-padded to its 13 bytes. Every
  // entry is then deliverable and nameable, and the index is built with the listing.
  bool names_clean = false;
};

using listing_ptr = std::shared_ptr<const dos_listing>;

/// True when every name of `listing` is settled (is_settled_name) and no two are equal, so that
/// each name reaches its own entry with no index needed to know it. Only a listing whose drive
/// groups equal names, or one index_clean_names marked, can tell; worked out on the first call,
/// like the index.
bool work_out_settled_names(const dos_listing& listing);
inline bool has_settled_names(const dos_listing& listing) {
  return listing.names_settled < 0 ? work_out_settled_names(listing) : listing.names_settled > 0;
}

/// For a drive that knows every name of `listing` settled (is_settled_name), free of separators
/// and drive colons, and zero-padded to its 13 bytes: builds the name index and, when no name
/// is repeated, marks the listing clean (names_clean, names_settled, names_distinct). Returns
/// whether it did; an index built over repeated names serves the lookups all the same.
bool index_clean_names(dos_listing& listing);

/// True when no name of `listing` changes under dos_upper and no two fold to one name, so that
/// each entry is the one its name reaches; builds the index the answer comes with.
bool has_distinct_names(const dos_listing& listing);

/// The position of the first entry named exactly `name` (upper case) at or after `from`, or -1.
/// Costs building an index on the first call for a listing, a hash lookup after that.
long find_entry(const dos_listing& listing, const char* name, std::uint32_t from = 0);

/// A listing that stands for a directory that exists but cannot be read: `error` is why.
listing_ptr unreadable_listing(int error);

/// The one lookup of a name in a directory: the entry a probe, an attribute query or a path
/// component `name` reaches is the first named exactly `name`, else the first in physical order
/// whose name equals it with both folded by dos_upper; -1 when none does.
long find_named(const dos_listing& listing, const char* name);

/// True when a path naming entry `index` reaches that entry: its name holds no separator,
/// drive colon or wild card, and no earlier entry takes the name (see find_named).
bool is_nameable(const dos_listing& listing, std::size_t index);

/// True when a search may deliver entry `index`. A name holding a separator or a drive colon
/// would lead the program into another directory than the one listed, and one holding a wild
/// card would turn the twin probe into a search. Every entry of a repeated name is delivered,
/// except, to a search `with_directories`, a later one whose name reaches a directory.
bool is_deliverable(const dos_listing& listing, std::size_t index, bool with_directories);

// The kernel resolves every path (".", "..", each component) itself, through find_named; a
// drive only opens what an entry or a parent link leads to.
class dos_drive {
 public:
  virtual ~dos_drive() = default;
  /// The drive's root directory; nullptr, or a listing with `error` set, when it cannot be read.
  virtual listing_ptr open_root() = 0;
  /// The drive's current directory; nullptr, or a listing with `error` set, when it cannot be
  /// read.
  virtual listing_ptr open_current() { return open_root(); }
  /// The subdirectory entry `index` of `parent` stands for (a directory other than "." and
  /// ".."): nullptr when it is gone or refused, a listing with `error` set when it exists but
  /// cannot be read. Must be safe to call from several threads at once (the read-ahead does).
  virtual listing_ptr open_child(const dos_listing& parent, std::size_t index) = 0;
  /// The directory ".." of `listing` leads to; the root's parent is the root. Same results as
  /// open_child.
  virtual listing_ptr open_parent(const dos_listing& listing) = 0;
  /// The directory a typed component `name` (upper case) reaches in `parent` though the entry
  /// find_named reaches (if any) is no directory: a host drive's links and unaliased
  /// directories, reached by host name. nullptr for none, as on drives without such names.
  virtual listing_ptr open_unlisted(const dos_listing& /*parent*/, const char* /*name*/) {
    return nullptr;
  }
  /// Where entry `index` of `listing` is stored, as the drive stores it: a host drive gives the
  /// absolute host path in the host's bytes (UTF-8 on most systems); a FAT image the path
  /// inside the image in code page 437 ("/GAMES/TETRIS.COM"); a CD image its ISO 9660
  /// identifiers with their versions ("/GAMES/DOOM.COM;1"); an archive its member's name as the
  /// archive holds it. Empty when the drive cannot tell.
  virtual std::string stored_path(const dos_listing& /*listing*/, std::size_t /*index*/) const {
    return {};
  }
  /// The bytes of the file entry `index` of `listing` stands for, read-only, for a file that
  /// is itself an image or an archive; nullptr with `reason` set when the drive cannot give
  /// them.
  virtual source_ptr open_file(const dos_listing& /*listing*/, std::size_t /*index*/,
                               std::string& reason) {
    reason = "files of this drive cannot be opened as images";
    return nullptr;
  }
  /// True when stored_path's names for entry `index` of `listing` are UTF-8 (a host's, an
  /// archive entry flagged so); false when they are code page 437 bytes, as DOS stores them.
  virtual bool stored_in_utf8(const dos_listing& /*listing*/, std::size_t /*index*/) const {
    return true;
  }
  /// Reads the size, date and time of entry `index` of `listing`, which it delivered with
  /// `details_later` set, into `entry`. Returns 0, or the system's error number.
  virtual int read_details(const dos_listing& listing, std::size_t index, dos_entry& entry) {
    entry = listing.entries[index];
    return 0;
  }
};

/// The directory the component `name` of a path leads to from `parent` on `drive`: "." is
/// `parent`, ".." its parent, any other name the directory find_named reaches (or, where that
/// is no directory, what open_unlisted gives). `found`, when given, is set to the entry reached,
/// or -1. nullptr when none, or when the entry reached is no directory.
listing_ptr open_component(dos_drive& drive, const listing_ptr& parent, const char* name,
                           long* found = nullptr);
