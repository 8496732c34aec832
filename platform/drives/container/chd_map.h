// The hunk map of a CHD image (version 5): for each hunk, how it is stored (compressed by
// one of the image's four codecs, stored plain, a copy of an earlier hunk, or the parent's
// bytes), where, and the CRC-16 of its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"

enum chd_storage : std::uint8_t {
  chd_codec_0 = 0,  // .. chd_codec_0 + 3: by the header's codecs
  chd_plain = 4,
  chd_self = 5,    // a copy of hunk `offset`
  chd_parent = 6,  // the parent's bytes from unit `offset`
  chd_zeros = 15,  // an uncompressed image's unwritten hunk: zeros, or the parent's
};

struct chd_hunk {
  chd_storage storage;
  std::uint32_t length;  // the stored bytes
  std::uint64_t offset;  // in the file, or as the storage says
  std::uint16_t crc;
};

/// What the map needs of the header.
struct chd_geometry {
  std::uint64_t map_offset = 0;
  std::uint32_t hunk_bytes = 0;
  std::uint32_t unit_bytes = 0;
  std::uint64_t hunks = 0;
  bool compressed = true;  // false: the map is a plain table of hunk numbers
};

/// Reads the map of `hunks` entries; returns why it cannot be read, or empty.
std::string read_chd_map(const byte_source& file, const chd_geometry& geometry,
                         std::vector<chd_hunk>& map);

/// The CRC-16 (CCITT, initial 0xFFFF) a CHD map and its hunks are checked by.
std::uint16_t chd_crc16(const std::uint8_t* bytes, std::size_t length);
