// One host directory read as a DOS directory. Shared by the host drive's files only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/host/host_open.h"
#include "platform/kernel/dos_drive.h"

// A directory only a typed host name reaches: a link to one, or one left without an alias.
struct host_subdirectory {
  std::uint32_t host_at;  // the host name, in `names`
  bool is_link;
};

struct host_listing : dos_listing {
  // Where the directory lies below the drive's root: "" for the root, "/GAMES/doom" below it.
  // Kept as the user's path went, not as the host resolves it, so that ".." never leaves the
  // drive, whatever links the path went through. A working directory too deep for its path to
  // be opened again is ".", and what is reached from it "./GAMES" or "./..".
  std::string relative;
  // The links to directories (and any directory left without an alias), which only a typed
  // host name reaches.
  std::vector<host_subdirectory> unnamed_subdirectories;
  // The host names in the order they were read, each after one byte the reader kept of it and
  // ended by a zero; an entry's drive_ref is where its own lies (0 for "." and "..", which have
  // none).
  std::string names;
  // Where the directory lies: `below` ("" for the anchor itself, "GAMES/doom" below it) beneath
  // the directory the user's path reached last; no link lies on the way from one to the other.
  anchor_ptr anchor;
  std::string below;

  /// The host name of the subdirectory the typed component `typed` (upper case) names: the one
  /// of that DOS name, else the first in host byte order of that host name; or an empty view.
  /// `is_link` tells a link to a directory.
  std::string_view find_subdirectory(const char* typed, bool& is_link) const;
  /// The host name of entry `index`, as stored; empty for "." and "..".
  std::string_view host_name(std::size_t index) const;
};

/// Reads the host directory `below` beneath `anchor` (see open_beneath; `relative` below the
/// drive's root, "" for the root): nullptr when there is none (or a link stands there now), a
/// listing with `error` set when it cannot be read.
listing_ptr read_host_directory(const anchor_ptr& anchor, const std::string& below,
                                const std::string& relative);

/// Reads the size, date and time of entry `index` of `listing` into `entry`: 0, or the system's
/// error number (ENOENT when it is no longer the kind of entry it was).
int read_host_details(const host_listing& listing, std::size_t index, dos_entry& entry);
