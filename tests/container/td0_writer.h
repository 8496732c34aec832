// Writing Teledisk floppy images for the tests, compressed or not.
#pragma once

#include <string>
#include <vector>

struct td0_sector {
  int number = 1, size_code = 2, flags = 0;
  std::string data;   // the sector's bytes; not written when flags hold 0x10 or 0x20
  int encoding = -1;  // 0 raw, 1 2-byte pattern, 2 run-length blocks; -1 chosen by the data
};

struct td0_track {
  int cylinder = 0, head = 0;
  std::vector<td0_sector> sectors;  // in recorded order
};

struct td0_options {
  bool compressed = false;  // "td": everything after the header through the encoder below
  std::string comment;      // written as a comment block when not empty
  int version = 21;
};

/// The tracks of a 1440 KiB floppy's bytes: 80 cylinders, 2 heads, 18 sectors of 512 bytes,
/// numbered 1-18 but recorded in an interleaved order.
std::vector<td0_track> td0_floppy_tracks(const std::string& raw);

/// The Teledisk file of `tracks`, each sector's encoding cycling through those that fit it.
std::string td0_file(const std::vector<td0_track>& tracks, const td0_options& options);

/// `body` in Teledisk's advanced compression: literals and back references (within 4095
/// bytes, 3-60 long) coded by the adaptive Huffman tree, distances by their fixed code.
std::string td0_compress(const std::string& body);

/// Teledisk's CRC-16 (polynomial 0xA097, from 0) of `bytes`.
unsigned td0_crc(const std::string& bytes);
