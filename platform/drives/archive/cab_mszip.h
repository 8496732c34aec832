// MSZIP folders of cabinets: blocks of raw deflate data, each behind "CK", whose window carries
// on from the block before. A member is decoded into memory from the folder's start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"

/// The bytes of record `index` of the cabinet in `source`, whose folder is MSZIP, held in
/// memory; nullptr with `reason` set when a block is damaged or ends early, or the folder up
/// to the member's end holds more than `budget` bytes.
source_ptr cab_mszip_member(const byte_source& source, std::uint32_t index, std::uint64_t budget,
                            std::string& reason);
