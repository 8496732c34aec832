// One directory of a FAT volume read into a listing: its entries in physical order, as a search
// delivers them, and the first cluster of each, which leads to a subdirectory's own listing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/fat/fat_volume.h"
#include "platform/kernel/dos_drive.h"

// Each entry's drive_ref is its first cluster.
struct fat_listing : dos_listing, std::enable_shared_from_this<fat_listing> {
  std::uint32_t first_cluster = 0;            // 0 for the fixed root of FAT12 and FAT16
  std::shared_ptr<const fat_listing> parent;  // nullptr for the root
  std::string path;                           // "" for the root, "/GAMES/OLD" below it
};

/// What reading directories needs and a reader keeps from one directory to the next.
struct fat_scratch {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> chain;
  std::vector<std::uint32_t> asked;
};

/// Reads the directory starting at `cluster` (0: the fixed root of FAT12 and FAT16) in one pass
/// of its chain, each neighbour run in one read. Entries end at the end marker; where the
/// directory is damaged before it, `damage` says why. Parent and path are left unset.
std::shared_ptr<fat_listing> read_fat_directory(fat_volume& volume, std::uint32_t cluster,
                                                fat_scratch& scratch);

/// The first clusters of the subdirectories of `listing` other than "." and "..", in entry
/// order, with the position of the entry of each; clusters outside the volume left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subdirectories(const fat_volume& volume,
                                                                    const fat_listing& listing);

/// Asks for every cluster of the directories that start at `clusters` (0, the fixed root of
/// FAT12 and FAT16, left out), their chains looked up in the FAT, neighbours in one hint.
void will_need_directories(fat_volume& volume, const std::vector<std::uint32_t>& clusters,
                           fat_scratch& scratch);

/// Asks for the clusters of the subdirectories of `listing`, which a descent reads next.
void hint_subdirectories(fat_volume& volume, const fat_listing& listing, fat_scratch& scratch);
