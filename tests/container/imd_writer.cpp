/*
 * Turns a flat floppy dump into tracks and writes tracks out as an IMD file. floppy_tracks copies
 * the sectors, so a test can reorder tracks or empty sectors before imd_file writes them in the
 * order given. In each track, numbers and sectors must stay parallel.
 */
#include "tests/container/imd_writer.h"

#include <algorithm>

std::vector<imd_track> floppy_tracks(const std::string& raw) {
  constexpr int sectors = 18, sector_bytes = 512;
  std::vector<imd_track> tracks;
  for (int cylinder = 0; cylinder < 80; ++cylinder) {
    for (int head = 0; head < 2; ++head) {
      imd_track track;
      track.cylinder = cylinder;
      track.head = head;
      // Cylinder 3 carries both optional maps, cylinder 4 only the head map and the others none.
      track.cylinder_map = cylinder == 3;
      track.head_map = cylinder == 3 || cylinder == 4;
      for (int i = 0; i < sectors; ++i) {
        // 5 and 18 share no factor, so each number from 1 to 18 comes up once.
        const int number = 1 + (i * 5) % sectors;  // interleave 5: 1, 6, 11, 16, 3, ...
        const std::size_t lba = (std::size_t(cylinder) * 2 + head) * sectors + number - 1;
        track.numbers.push_back(number);
        track.sectors.push_back(raw.substr(lba * sector_bytes, sector_bytes));
      }
      tracks.push_back(track);
    }
  }
  return tracks;
}

std::string imd_file(const std::vector<imd_track>& tracks) {
  std::string file = "IMD 1.18: 06/05/1994 13:23:40\r\ntest floppy\x1A";
  int serial = 0;
  for (const imd_track& track : tracks) {
    const int count = static_cast<int>(track.numbers.size());
    file += static_cast<char>(3);
    file += static_cast<char>(track.cylinder);
    // The two top bits announce the maps: cylinder 3, head 1 gives 0xC1.
    file += static_cast<char>(track.head | (track.cylinder_map ? 0x80 : 0) |
                              (track.head_map ? 0x40 : 0));
    file += static_cast<char>(count);
    file += static_cast<char>(track.size_code);
    for (int number : track.numbers) file += static_cast<char>(number);
    if (track.cylinder_map) file += std::string(count, static_cast<char>(track.cylinder));
    if (track.head_map) file += std::string(count, static_cast<char>(track.head));
    for (const std::string& data : track.sectors) {
      // The counter runs on across tracks and also counts empty sectors. Variant 4 makes a plain
      // record type 5 and a compressed one type 6.
      const int variant = 2 * (serial++ % 4);  // 0, 2, 4, 6: plain, deleted, error, both
      if (data.empty()) {
        file += '\0';
      } else if (std::all_of(data.begin(), data.end(), [&](char c) { return c == data[0]; })) {
        file += static_cast<char>(2 + variant);
        file += data[0];
      } else {
        file += static_cast<char>(1 + variant);
        file += data;
      }
    }
  }
  return file;
}
