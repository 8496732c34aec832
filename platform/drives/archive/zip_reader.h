// ZIP archives (a self-extracting program with an archive appended included): the central
// directory read on its own, no local header read and no member decompressed to list it.
// Everything in the file is untrusted, so every offset and length is checked against the file,
// and what is kept grows only with the bytes actually read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/open_status.h"
#include "platform/drives/archive/archive_record.h"

/// Fills `listing` from the central directory of the ZIP archive `source` holds, in its order;
/// a record's data_offset is where its local header stands. not_this_kind: no end record and no
/// local header at the start. failed: `reason` holds why the archive cannot be listed ("split
/// archives are not supported", "encrypted central directory"; one cut short keeps its first
/// local header but no end record). opened: `listing`
/// filled, possibly with fewer records than claimed and `damage` set.
open_status read_zip(const byte_source& source, archive_listing& listing, std::string& reason);

/// The bytes of the member `record` of the ZIP archive `source` holds: a stored member as a
/// window of `source`, a deflated one inflated into memory, at most `budget` bytes. nullptr
/// with `reason` set (encrypted, another method, damaged).
source_ptr open_zip_member(const source_ptr& source, const archive_record& record,
                           std::uint64_t budget, std::string& reason);
