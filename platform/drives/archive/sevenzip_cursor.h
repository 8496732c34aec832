// The bytes of a 7z header as its parsers read them: the property ids that mark each part, 7z's
// variable-length numbers and its bit vectors, every length checked against what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// The ids that open each part and property of a header.
enum sevenzip_property : std::uint64_t {
  k_end = 0x00,
  k_header = 0x01,
  k_archive_properties = 0x02,
  k_additional_streams = 0x03,
  k_main_streams = 0x04,
  k_files = 0x05,
  k_pack_info = 0x06,
  k_unpack_info = 0x07,
  k_substreams = 0x08,
  k_size = 0x09,
  k_crc = 0x0A,
  k_folder = 0x0B,
  k_unpack_size = 0x0C,
  k_unpack_streams = 0x0D,
  k_empty_stream = 0x0E,
  k_empty_file = 0x0F,
  k_anti = 0x10,
  k_name = 0x11,
  k_mtime = 0x14,
  k_attributes = 0x15,
};

/// The header's bytes, read with every length checked; a read past the end leaves `ok` false
/// and yields zeros, so a parse runs to its end and is refused once.
struct sevenzip_cursor {
  const std::uint8_t* at;
  std::size_t left;
  bool ok = true;

  /// The next byte.
  std::uint8_t byte() {
    if (left == 0) {
      ok = false;
      return 0;
    }
    --left;
    return *at++;
  }
  /// 7z's number: the leading one bits of the first byte count the bytes that follow.
  std::uint64_t number() {
    const std::uint8_t first = byte();
    std::uint64_t value = 0;
    std::uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        return value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
      }
      value |= static_cast<std::uint64_t>(byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  /// A count of items each taking at least `least_bytes` bytes of what is left.
  std::uint64_t count(double least_bytes = 1) {
    const std::uint64_t value = number();
    if (static_cast<double>(value) * least_bytes > static_cast<double>(left)) ok = false;
    return ok ? value : 0;
  }
  /// The next `length` bytes; nullptr when fewer are left.
  const std::uint8_t* take(std::uint64_t length) {
    if (length > left) {
      ok = false;
      left = 0;
      return nullptr;
    }
    const std::uint8_t* start = at;
    at += length;
    left -= static_cast<std::size_t>(length);
    return start;
  }
};

/// `count` bits, the first in the top bit of the first byte.
std::vector<bool> read_bits(sevenzip_cursor& in, std::uint64_t count);
/// An "all defined" byte, then `count` bits when not all are.
std::vector<bool> read_defined_bits(sevenzip_cursor& in, std::uint64_t count);
/// Passes over the CRCs of `count` items, those a defined-bits vector marks.
void skip_digests(sevenzip_cursor& in, std::uint64_t count);
