// Microsoft cabinets: the cabinet header, its folders (each one compressed stream of data
// blocks) and its file entries, read without decompressing a folder.
//
// What a record takes: the name as stored ('\\' between components, made '/'), UTF-8 when the
// entry's attribute 0x80 says so, code page 437 otherwise; the DOS attribute bits of the entry
// (read-only, hidden, system, archive; 0x40 "execute" and 0x80 "name is UTF" left out); the
// entry's DOS date and time words; its size. Directories are implied by the paths alone, so no
// record is a directory. The method is the folder's compression type (0 stored, 1 MSZIP,
// 2 Quantum, 3 LZX, the high byte a parameter). A folder's data is cut into blocks, each with a
// header of its own, so a member is in place only when it is stored and lies wholly inside one
// block: then data_offset and packed_size (= size) give its bytes; otherwise both are 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/drives/archive/archive_record.h"

/// True when `head` (the first `n` of `size` bytes) starts with a version 1 cabinet header.
bool probe_cab(const unsigned char* head, std::size_t n, std::uint64_t size);

/// Lists the files of the cabinet in `source`. not_this_kind when it has no cabinet header;
/// failed (with `reason`) when the header or folders cannot be read, or the cabinet is one of
/// a set; opened otherwise, with `listing.damage` set when the file entries end early.
archive_read read_cab(const byte_source& source, archive_listing& listing, std::string& reason);

/// Where a member's bytes lie in its folder: the folder's first data block and how many it
/// has, the reserved bytes in each block's header, and the member's offset and size in what
/// the folder holds once decompressed.
struct cab_place {
  std::uint64_t first_block = 0;
  std::uint16_t block_count = 0;
  std::size_t block_reserve = 0;
  std::uint64_t folder_offset = 0;
  std::uint64_t size = 0;
};

/// Reads the cabinet in `source` again for where record `index` of read_cab's listing lies;
/// false with `reason` set when it cannot be read.
bool cab_member_place(const byte_source& source, std::uint32_t index, cab_place& place,
                      std::string& reason);
