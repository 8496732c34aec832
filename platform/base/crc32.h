// The CRC-32 of ZIP, gzip, 7z, ARJ and GPT, computed here: the few header bytes it covers do not
// warrant loading zlib for its faster one.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32 (reflected 0xEDB88320, as zlib's) of `length` bytes.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t length);
