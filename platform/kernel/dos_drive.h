// A drive as the DOS kernel sees it: directories that can be listed and opened by name. Each
// kind of drive (host directory, FAT image, CD image, ZIP archive, the tests' memory drive) lives
// in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // Set with the index: no name holds a lower-case letter and no two fold to one name, so that
  // every entry is the one its name reaches.
  mutable bool names_distinct = false;
  // The position + 1 find_named found last by its exact name (0: none): the scan names each
  // entry twice in a row, when it is delivered and when its attributes are asked.
  mutable std::uint32_t last_named = 0;
};

using listing_ptr = std::shared_ptr<const dos_listing>;

/// The position of the first entry named exactly `name` (upper case) at or after `from`, or -1.
/// Costs building an index on the first call for a listing, a hash lookup after that.
long find_entry(const dos_listing& listing, const char* name, std::uint32_t from = 0);

/// A listing that stands for a directory that exists but cannot be read: `error` is why.
listing_ptr unreadable_listing(int error);

/// The entry a probe or a path component `name` finds: the first named exactly `name`, else the
/// first in physical order whose name equals it with ASCII letters folded; -1 when none does.
long find_named(const dos_listing& listing, const char* name);

/// True when a path naming entry `index` reaches that entry: its name holds no separator,
/// drive colon or wild card, and no earlier entry takes the name (see find_named).
bool is_nameable(const dos_listing& listing, std::size_t index);

/// True when a search may deliver entry `index`. A name holding a separator or a drive colon
/// would lead the program into another directory than the one listed, and one holding a wild
/// card would turn the twin probe into a search. Every entry of a repeated name is delivered,
/// except, to a search `with_directories`, a later one whose name reaches a directory.
bool is_deliverable(const dos_listing& listing, std::size_t index, bool with_directories);

class dos_drive {
 public:
  virtual ~dos_drive() = default;
  /// The drive's root directory; nullptr, or a listing with `error` set, when it cannot be read.
  virtual listing_ptr open_root() = 0;
  /// The drive's current directory; nullptr, or a listing with `error` set, when it cannot be
  /// read.
  virtual listing_ptr open_current() { return open_root(); }
  /// The directory `name` in `parent`, a path component as typed (upper case; ".." names the
  /// parent, and the root's parent is the root): nullptr when there is none, a listing with
  /// `error` set when it exists but cannot be read.
  virtual listing_ptr open_child(const dos_listing& parent, const char* name) = 0;
  /// Where entry `index` of `listing` is stored, names as stored: a host drive gives the
  /// absolute host path, an image drive the path inside the image ("/GAMES/TETRIS.COM").
  /// Empty when the drive cannot tell.
  virtual std::string stored_path(const dos_listing& /*listing*/, std::size_t /*index*/) const {
    return {};
  }
  /// Reads the size, date and time of entry `index` of `listing`, which it delivered with
  /// `details_later` set, into `entry`. Returns 0, or the system's error number.
  virtual int read_details(const dos_listing& listing, std::size_t index, dos_entry& entry) {
    entry = listing.entries[index];
    return 0;
  }
};
