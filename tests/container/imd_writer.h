// Writing ImageDisk (IMD) floppy images for the tests.
#pragma once

#include <string>
#include <vector>

struct imd_track {
  int cylinder = 0, head = 0, size_code = 2;
  std::vector<int> numbers;          // the sector numbering map, in recorded order
  std::vector<std::string> sectors;  // each sector's bytes in the same order; empty: unavailable
  bool cylinder_map = false, head_map = false;
};

/// The tracks of a 1440 KiB floppy's bytes: 80 cylinders, 2 heads, 18 sectors of 512 bytes,
/// numbered 1-18 but recorded in an interleaved order.
std::vector<imd_track> floppy_tracks(const std::string& raw);

/// The IMD file of `tracks`: sectors of one repeated byte are stored compressed, and the
/// record types cycle through their deleted-data and error variants.
std::string imd_file(const std::vector<imd_track>& tracks);
