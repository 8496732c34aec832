// Fields of on-disk structures: the containers mix little-endian (VMDK, VDI, IMD) and
// big-endian (VHD, qcow2) layouts, and every field is read byte by byte, whatever the host.
#pragma once

#include <cstdint>

/// The `bytes`-wide little-endian number at `at`.
inline std::uint64_t get_le(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

/// The `bytes`-wide big-endian number at `at`.
inline std::uint64_t get_be(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
  return value;
}

inline std::uint32_t le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(get_le(at, 4));
}
inline std::uint64_t le64(const std::uint8_t* at) {
  return get_le(at, 8);
}
inline std::uint32_t be32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(get_be(at, 4));
}
inline std::uint64_t be64(const std::uint8_t* at) {
  return get_be(at, 8);
}
