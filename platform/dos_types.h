// The data the DOS services and everything behind them share: transfer areas, the find record
// and the attribute bits.
#pragma once

#include <cstddef>
#include <cstdint>

/// The far address of a disk transfer area: 128 bytes the caller owns.
using dta_address = std::uint8_t*;
inline constexpr std::size_t dta_size = 128;

/// The find record, copied out of the transfer area after each search call.
struct find_record {
  std::uint8_t state[21];  // owned by the system
  std::uint8_t attribute;
  std::uint16_t time;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
  std::uint16_t date;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint64_t size;  // the true size; the classic record holds its low 32 bits
  char name[13];       // 8.3, upper case, zero-terminated
};

inline constexpr unsigned attribute_read_only = 0x01;
inline constexpr unsigned attribute_hidden = 0x02;
inline constexpr unsigned attribute_system = 0x04;
inline constexpr unsigned attribute_volume = 0x08;
inline constexpr unsigned attribute_directory = 0x10;
inline constexpr unsigned attribute_archive = 0x20;
