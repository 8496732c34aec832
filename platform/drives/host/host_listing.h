// One host directory read as a DOS directory. Shared by the host drive's files only.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/dos_drive.h"

struct host_subdirectory {
  std::uint32_t key_at;  // the DOS name, in `names` ("" for an unnamed one)
  std::uint32_t host_at;
  std::uint16_t key_length;
  std::uint16_t host_length;
};

struct host_listing : dos_listing {
  // Where the directory lies below the drive's root: "" for the root, "/GAMES/doom" below it.
  // Kept as the user's path went, not as the host resolves it, so that ".." never leaves the
  // drive, whatever links the path went through. A working directory too deep for its path to
  // be opened again is ".", and what is reached from it "./GAMES" or "./..".
  std::string relative;
  // The subdirectories a search delivers, by DOS name in byte order; then the links to
  // directories (and any directory left without an alias), which only a typed host name
  // reaches.
  std::vector<host_subdirectory> subdirectories;
  std::vector<host_subdirectory> unnamed_subdirectories;
  std::string names;
  // The host name of each entry, where it lies in `names`; empty for "." and "..".
  struct name_span {
    std::uint32_t at = 0;
    std::uint16_t length = 0;
  };
  std::vector<name_span> entry_names;
  // Where the directory was opened: `host_path` from `base_fd` (the host's working directory
  // or a descriptor the drive holds); what a late read of an entry's details starts from.
  int base_fd = AT_FDCWD;
  std::string host_path;

  /// The host name of the subdirectory the typed component `typed` (upper case) names: the one
  /// of that DOS name, else the first in host byte order of that host name; or an empty view.
  std::string_view find_subdirectory(std::string_view typed) const;
  /// The host name of entry `index`, as stored; empty for "." and "..".
  std::string_view host_name(std::size_t index) const;
};

/// Reads the host directory at `path` (`relative` below the drive's root, "" for the root):
/// nullptr when there is none, a listing with `error` set when it cannot be read.
listing_ptr read_host_directory(const std::string& path, const std::string& relative);
/// The same, with a relative `path` taken from the directory open at `base_fd`.
listing_ptr read_host_directory_at(int base_fd, const std::string& path,
                                   const std::string& relative);

/// Reads the size, date and time of entry `index` of `listing` into `entry`: 0, or the system's
/// error number (ENOENT when it is no longer the kind of entry it was).
int read_host_details(const host_listing& listing, std::size_t index, dos_entry& entry);
