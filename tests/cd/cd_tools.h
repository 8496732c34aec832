// Making CD images for the tests with the real tools (genisoimage, xorriso), turning them into
// raw 2352-byte sector images, damaging them on purpose, and reading them through the drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/cd/cd_drive.h"
#include "platform/kernel/dos_drive.h"
#include "tests/fat_tools.h"

/// A file or folder of a source tree: folders end in "/"; `stamp` is a touch -d date.
struct tree_item {
  std::string path;
  std::size_t size = 10;
  std::string stamp = "1994-05-06 13:23:40";
};

/// Writes `items` under a fresh folder of `place` and makes `name` from it with genisoimage
/// (`options` added before the source folder). Returns the image's path.
std::string make_iso(const temp_dir& place, const std::string& name,
                     const std::vector<tree_item>& items, const std::vector<std::string>& options);

/// The image `iso` (2048-byte sectors) as raw sectors: sync, header with the address of each
/// sector, then Mode 1 user data, or a Mode 2 XA form 1 subheader and user data; error codes 0.
/// `pregap_sectors` zero-filled raw sectors come first.
std::string raw_image(const std::string& iso, int mode, std::size_t pregap_sectors = 0);

/// The offset of the first directory record whose identifier is `identifier`.
std::size_t record_offset(const std::string& image, const std::string& identifier);
/// Sets a both-endian 32-bit field (little-endian half at `offset`, big-endian after it).
void put_both32(std::string& image, std::size_t offset, std::uint32_t value);

/// Opens `path` with open_cd_image; `reason` is set when it does not open.
open_status open_image(const std::string& path, std::unique_ptr<dos_drive>& drive,
                       std::string& reason);
/// The names of a listing, in order.
std::vector<std::string> entry_names(const dos_listing& listing);
/// The damage a CD listing records, or "" when none.
std::string damage_of(const dos_listing& listing);

/// Standard output of the program run in-process with `path` opened as a CD at D:.
std::string run_on_cd(const std::string& path, const std::vector<std::string>& arguments);
/// What run_on_cd writes after the title box and the headings for D:\.
std::string listing_on_cd(const std::string& path, const std::vector<std::string>& arguments);
