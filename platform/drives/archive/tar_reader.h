// tar archives (POSIX ustar and pax, GNU, the old v7 form), read header by header: nothing of a
// member's data is read to list it. A tar inside a compression stream is read once the stream
// is inflated, as a plain tar.
#pragma once

#include <cstdint>
#include <string>

#include "platform/drives/archive/archive_record.h"

/// The method of a sparse member, whose stored data is not its bytes in order.
constexpr std::uint32_t tar_sparse_method = 1;

/// Whether the 512 bytes at `header` are a tar header whose checksum is right.
bool is_tar_header(const std::uint8_t* header);

/// Fills `listing` from the headers of the tar archive `source` holds, in archive order: files
/// (method 0, their data stored at data_offset) and directories; links, devices and fifos,
/// which a FAT disk cannot hold, are left out. not_this_kind: the first block is no tar header.
/// failed: `reason` says why. A header that is damaged or data that runs past the end sets
/// `listing.damage` and ends the records there.
archive_read read_tar(const byte_source& source, archive_listing& listing, std::string& reason);
