// The Castagnoli CRC-32 (reflected, polynomial 0x1EDC6F41) that VHDX headers, tables and log
// entries are checked by.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32C of `length` bytes, with the 4 bytes at `skip` (when below length) read as zeros.
std::uint32_t crc32c(const std::uint8_t* bytes, std::size_t length, std::size_t skip = SIZE_MAX);
