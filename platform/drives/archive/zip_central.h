// The central directory of a ZIP archive: its end record found (the last of several that
// qualify whose directory is consistent, a ZIP64 end record where a locator points to one) and
// its records read in large blocks, every offset and length checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"
#include "platform/base/open_status.h"

/// One central directory record, with the fields the drive shows.
struct zip_record {
  std::string name;  // the name bytes as stored
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;  // the general purpose bits
  std::uint16_t time = 0;   // DOS time and date words, raw
  std::uint16_t date = 0;
  std::uint64_t size = 0;  // uncompressed, from the ZIP64 extra field where it has one
  std::uint32_t external = 0;
  // Where the member's data is: its local header (from the archive's start) and the method.
  std::uint16_t method = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_offset = 0;
};

/// The records of the directory and what is known of the archive around them.
struct zip_central {
  std::vector<zip_record> records;  // in central directory order
  const char* damage = nullptr;     // why the records end before the count the end record gives
  std::uint64_t prefix = 0;         // bytes before the archive's start (a self-extractor's)
};

/// Fills `central` from the central directory of the ZIP archive `source` holds. not_this_kind:
/// no end record and no local header at the start. failed: `reason` holds why the directory
/// cannot be read. opened: `central` filled, possibly with fewer records than claimed and
/// `damage` set.
open_status read_zip_central(const byte_source& source, zip_central& central, std::string& reason);
