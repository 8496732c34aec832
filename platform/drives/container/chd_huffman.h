// The bit stream and the canonical Huffman codes a CHD image packs its hunk map and its
// 'huff' hunks in: bits taken from the high end of each byte, code lengths sent either
// run-length coded or themselves Huffman coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Reads bits from the high end of each byte; past the end it gives zeros and says so.
class chd_bits {
 public:
  chd_bits(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
  /// The next `count` (0-32) bits as a number, consumed.
  std::uint32_t read(int count);
  /// The next `count` (0-32) bits as a number, left in place.
  std::uint32_t peek(int count);
  void skip(int count);
  /// Whether a read went past the end.
  bool overflowed() const { return position_ > length_ * 8; }
  /// The bytes consumed, counting a partly read byte.
  std::size_t bytes_used() const { return (position_ + 7) / 8; }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  std::size_t position_ = 0;  // in bits
};

/// A canonical Huffman code over `symbols` symbols of at most `max_bits` bits.
class chd_huffman {
 public:
  chd_huffman(int symbols, int max_bits);
  /// Reads the code lengths, run-length coded; false when they form no code.
  bool import_rle(chd_bits& bits);
  /// Reads the code lengths, Huffman coded by a small code read first.
  bool import_huffman(chd_bits& bits);
  /// The next symbol.
  std::uint32_t decode(chd_bits& bits) const;

 private:
  bool build();

  int symbols_;
  int max_bits_;
  std::vector<std::uint8_t> lengths_;
  std::vector<std::uint32_t> lookup_;  // symbol << 8 | length, by the next max_bits bits
};
