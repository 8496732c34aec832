// The central directory of a ZIP archive, read on its own: no local header is read and no
// member decompressed. Everything in the file is untrusted, so every offset and length is
// checked against the file, and what is kept grows only with the bytes actually read.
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
};

struct zip_central {
  std::vector<zip_record> records;  // in central directory order
  const char* damage = nullptr;     // why the records end before the count the end record gives
};

/// Reads the central directory of the `size` bytes `source` holds. not_this_kind: no end record
/// and no local header at the start. failed: `reason` holds why the archive cannot be listed
/// (one cut short keeps its first local header but no end record). opened: `central` filled,
/// possibly with fewer records than claimed and `damage` set.
open_status read_central(const byte_source& source, std::uint64_t size, zip_central& central,
                         std::string& reason);
