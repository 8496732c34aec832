// The sector map of a floppy image that records tracks of numbered sectors (IMD, Teledisk):
// the disk is the sectors in cylinder, head, sector-number order, a sector's place in its track
// being its number less the lowest number on the disk, so that a sector the image lacks (or
// holds without data) reads as zeros where it belongs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/disk_image.h"

/// One recorded sector: its bytes at `data` in the disk's store, one repeated byte, or none.
struct floppy_sector {
  int number = 0;
  std::size_t data = 0;  // when fill == -1
  int fill = -1;         // the byte a compressed sector repeats; -2 for no data (zeros)
};

/// One recorded track.
struct floppy_track {
  int cylinder = 0, head = 0;
  std::vector<floppy_sector> sectors;  // in recorded order
};

/// What a floppy image held, all in memory: the store the sectors' `data` point into.
struct floppy_disk {
  std::vector<std::uint8_t> store;
  std::size_t sector_bytes = 512;  // of every sector
  std::vector<floppy_track> tracks;
};

enum class floppy_map_error { none, no_sectors, track_twice, sector_twice };

/// The disk image over `disk`, of kind `kind` (a string literal). Every recorded sector with
/// data must lie within the store (the reader checks it as it records them).
floppy_map_error make_floppy_image(floppy_disk disk, const char* kind,
                                   std::unique_ptr<disk_image>& image);
