// One host directory read as a DOS directory. Shared by the host drive's files only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/dos_drive.h"

struct host_subdirectory {
  std::uint32_t key_at;  // the DOS form of the name, in `names`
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
  // Every subdirectory and link to one, by the DOS form of its name in byte order, long names
  // included, so that a typed path reaches directories a search does not list.
  std::vector<host_subdirectory> subdirectories;
  std::string names;

  /// The host name of the first subdirectory whose DOS form is `key`, or an empty view.
  std::string_view find_subdirectory(std::string_view key) const;
};

/// Reads the host directory at `path` (`relative` below the drive's root, "" for the root):
/// nullptr when it cannot be opened or read.
std::shared_ptr<host_listing> read_host_directory(const std::string& path,
                                                  const std::string& relative);
/// The same, with a relative `path` taken from the directory open at `base_fd`.
std::shared_ptr<host_listing> read_host_directory_at(int base_fd, const std::string& path,
                                                     const std::string& relative);
