// ISO 9660 directories as DOS listings: the records of one directory extent turned into the
// entries a DOS search of a CD delivers, with what the drive needs to open them later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/cd/cd_source.h"
#include "platform/kernel/dos_drive.h"

/// Where a directory's records lie: its first sector and its length in bytes.
struct cd_extent {
  std::uint32_t sector = 0;
  std::uint32_t length_bytes = 0;
};

struct cd_listing : dos_listing, std::enable_shared_from_this<cd_listing> {
  std::vector<cd_extent> extents;            // per entry; meaningful for directories
  std::vector<std::string> identifiers;      // per entry, as recorded ("TETRIS.COM;1")
  cd_extent extent;                          // this directory's own records
  std::string path;                          // "" for the root, "/GAMES" below it
  std::shared_ptr<const cd_listing> parent;  // nullptr for the root
};

/// The largest directory read: a longer one gives no entries, with damage set.
inline constexpr std::uint32_t max_cd_directory_bytes = 16u * 1024 * 1024;

/// Reads the directory at `extent` below `parent` (nullptr: the root), at most
/// `budget_bytes` of it, and takes what it read from `budget_bytes`. `path` is the directory's
/// path in the image ("/GAMES"). Never nullptr; an unreadable extent gives an empty listing
/// with damage set.
std::shared_ptr<cd_listing> read_cd_directory(const cd_source& source, const cd_extent& extent,
                                              std::shared_ptr<const cd_listing> parent,
                                              const std::string& path, std::uint64_t& budget_bytes);

/// A recorded identifier as the name a DOS name or alias is made from: the version suffix and
/// a trailing dot removed. Empty when nothing is left, or for an identifier holding a zero byte,
/// which no directory shows.
std::string cd_name_form(const std::uint8_t* identifier, std::size_t length);

/// DOS date and time words for the 7-byte recording date, clamped to what DOS can hold.
void cd_dos_time(const std::uint8_t* recorded, std::uint16_t& date, std::uint16_t& time);
