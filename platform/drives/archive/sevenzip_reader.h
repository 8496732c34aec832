// 7z archives: the signature header, the (possibly encoded) header, and the folders that hold
// members' data. Listing decodes no more than the header; a member is decoded only when it is
// itself opened as an image or an archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drives/archive/archive_record.h"

/// Fills `listing` from the header of the 7z archive `source` holds, in archive order.
/// not_this_kind: no 7z signature. failed: `reason` says why (damaged or encrypted header, a
/// method liblzma lacks).
archive_read read_sevenzip(const byte_source& source, archive_listing& listing,
                           std::string& reason);

/// The bytes of record `index` of the listing read_sevenzip gives for `source`, decoded into
/// memory, at most `budget` of them; nullptr with `reason` set when it cannot be decoded.
source_ptr sevenzip_member(const byte_source& source, std::size_t index, std::uint64_t budget,
                           std::string& reason);
