// LHA/LZH archives: a run of member headers at levels 0, 1 and 2, each followed by its data,
// ended by a zero byte or by the end of the file, read without touching a member's data.
//
// What a record takes: the path as the directory extended header (0xFF, '\\' or '/' between
// components) and the name (the base header's at levels 0 and 1, the file name extended header
// otherwise; '\\' and '/' between components) give it, code page 437 unless the header says
// it was made on Unix ('U') and the bytes are UTF-8 beyond ASCII; "-lhd-" as a directory;
// the attribute byte when made on DOS, OS/2 or Windows (or with no system given: the level 0/1
// byte is a DOS attribute by definition), the MS-DOS attribute extended header overriding it;
// from other systems the owner's write bit of the Unix permission extended header; the MS-DOS
// time stamp of levels 0 and 1, or level 2's Unix time converted to local DOS words; the
// original size (the 64-bit size header when present); the data's offset, packed size and
// CRC-16, and the method as a small number (lha_method).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/drives/archive/archive_record.h"

/// Methods as archive_record::method holds them: 0 for "-lh0-" and "-lz4-" (stored) and for
/// "-lhd-" (a directory, no data); N for "-lhN-" (1-7); 8 for "-lzs-", 9 for "-lz5-"; 255 for
/// any other.
enum lha_method : std::uint32_t {
  lha_stored = 0,
  lha_lzs = 8,
  lha_lz5 = 9,
  lha_other = 255,
};

/// True when `head` (the first `n` of `size` bytes) starts with a level 0, 1 or 2 header of
/// an "-lh?-" or "-lz?-" method.
bool probe_lha(const unsigned char* head, std::size_t n, std::uint64_t size);

/// Lists the members of the LHA archive in `source`. not_this_kind when it does not start with
/// a member header; failed (with `reason`) when the first header cannot be read; opened
/// otherwise, with `listing.damage` set when a later header is truncated or damaged.
archive_read read_lha(const byte_source& source, archive_listing& listing, std::string& reason);
