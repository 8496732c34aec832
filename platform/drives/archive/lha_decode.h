// The static-Huffman LZSS methods of LHA archives, "-lh5-", "-lh6-" and "-lh7-": a member's
// data decoded into memory, so that a disk image packed in an archive opens like any other.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/drives/archive/archive_record.h"

/// True when `method` (lha_method's number) is one that decode_lha_member decodes.
bool lha_decodable(std::uint32_t method);

/// The `record.size` bytes that `record.packed_size` bytes at `record.data_offset` of `source`
/// decode to with `record.method` (5, 6 or 7), checked against the header's CRC-16 when it
/// keeps one; nullptr with `reason` set when the data is damaged, ends early or the member is
/// larger than `budget`.
source_ptr decode_lha_member(const byte_source& source, const archive_record& record,
                             std::uint64_t budget, std::string& reason);
