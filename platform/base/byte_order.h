// Fields of on-disk structures and transfer areas, read and written byte by byte so that neither
// alignment nor the host's byte order matters: little-endian (FAT, the transfer area, ZIP, VMDK,
// VDI, IMD) and big-endian (VHD, qcow2).
#pragma once

#include <cstdint>

inline std::uint16_t get_le16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t get_le32(const std::uint8_t* at) {
  return get_le16(at) | (static_cast<std::uint32_t>(get_le16(at + 2)) << 16);
}

inline std::uint64_t get_le64(const std::uint8_t* at) {
  return get_le32(at) | (static_cast<std::uint64_t>(get_le32(at + 4)) << 32);
}

/// The `count` bytes (1-8) at `at` as a little-endian number.
inline std::uint64_t get_le(const std::uint8_t* at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

/// The `count` bytes (1-8) at `at` as a big-endian number.
inline std::uint64_t get_be(const std::uint8_t* at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | at[i];
  return value;
}

inline std::uint32_t get_be32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(get_be(at, 4));
}

inline std::uint64_t get_be64(const std::uint8_t* at) {
  return get_be(at, 8);
}

inline void put_le16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_le32(std::uint8_t* at, std::uint32_t value) {
  put_le16(at, static_cast<std::uint16_t>(value));
  put_le16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

/// Stores the low `count` bytes (1-4) of `value` at `at`.
inline void put_le(std::uint8_t* at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
