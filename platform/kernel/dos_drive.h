// A drive as the DOS kernel sees it: directories that can be listed and opened by name. Each
// kind of drive (host directory, FAT image, the tests' memory drive) lives in a file of its own.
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
  // A hash index of the entries' positions by name, built by the first exact lookup.
  mutable std::vector<std::uint32_t> by_name;
};

using listing_ptr = std::shared_ptr<const dos_listing>;

/// The position of the first entry named exactly `name` (upper case) at or after `from`, or -1.
/// Costs building an index on the first call for a listing, a hash lookup after that.
long find_entry(const dos_listing& listing, const char* name, std::uint32_t from = 0);

/// A listing that stands for a directory that exists but cannot be read: `error` is why.
listing_ptr unreadable_listing(int error);

/// True when a search may deliver entry `index`: a path can name it. A name holding a separator
/// or a drive colon would lead the program into another directory than the one listed, a second
/// entry of one name resolves to the first, and a name holding a wild card would turn the twin
/// probe into a search that finds some other file.
bool is_nameable(const dos_listing& listing, std::size_t index);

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
};
