// ARJ archives: the main header, then one local header per member, each guarded by a CRC-32,
// read without touching a member's data. An archive inside a self-extracting program is found
// by its main header, looked for in the program's first bytes.
//
// What a record takes: the name as stored ('\\' and '/' both separate, as DOS and Unix hosts
// store them), code page 437 unless the host is Unix and the bytes are UTF-8 beyond ASCII;
// file type 3 as a directory, 0 and 1 as files, volume and chapter labels left out; the low
// byte of the access mode as the attribute byte from DOS and Windows hosts, the owner's write
// bit of the Unix mode from Unix hosts; the MS-DOS time stamp, or the Unix time a Unix host
// stores there converted to local DOS words; the original size; the data's offset, its
// compressed size and the method byte (0 is stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/drives/archive/archive_record.h"

/// True when `head` (the first `n` of `size` bytes) starts with an ARJ header's signature, or
/// is a DOS program that may carry one.
bool probe_arj(const unsigned char* head, std::size_t n, std::uint64_t size);

/// Lists the members of the ARJ archive in `source`. not_this_kind when no main header is
/// found; failed (with `reason`) when the main header is damaged or the archive is encrypted or
/// spans volumes; opened otherwise, with `listing.damage` set when the headers end early.
archive_read read_arj(const byte_source& source, archive_listing& listing, std::string& reason);
