#include "platform/drives/container/chd_huffman.h"

#include <algorithm>

std::uint32_t chd_bits::peek(int count) {
  if (count <= 0) return 0;
  // Five bytes hold any 32 bits however the first is placed in its byte.
  const std::size_t first = position_ / 8;
  std::uint64_t window = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    window = window << 8 | (first + i < length_ ? bytes_[first + i] : 0);
  }
  const int shift = 40 - static_cast<int>(position_ % 8) - count;
  return static_cast<std::uint32_t>(window >> shift & ((std::uint64_t{1} << count) - 1));
}

void chd_bits::skip(int count) {
  position_ += count;
}

std::uint32_t chd_bits::read(int count) {
  const std::uint32_t value = peek(count);
  skip(count);
  return value;
}

chd_huffman::chd_huffman(int symbols, int max_bits)
    : symbols_(symbols),
      max_bits_(max_bits),
      lengths_(symbols, 0),
      lookup_(std::size_t{1} << max_bits, 0) {}

bool chd_huffman::import_rle(chd_bits& bits) {
  const int field = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
  int symbol = 0;
  while (symbol < symbols_) {
    const std::uint32_t length = bits.read(field);
    if (length != 1) {
      lengths_[symbol++] = static_cast<std::uint8_t>(length);
      continue;
    }
    // A 1 escapes: a second 1 is a length of 1, anything else a length repeated.
    const std::uint32_t repeated = bits.read(field);
    if (repeated == 1) {
      lengths_[symbol++] = 1;
      continue;
    }
    for (std::uint32_t count = bits.read(field) + 3; count > 0 && symbol < symbols_; --count) {
      lengths_[symbol++] = static_cast<std::uint8_t>(repeated);
    }
  }
  return !bits.overflowed() && build();
}

bool chd_huffman::import_huffman(chd_bits& bits) {
  // The small code the lengths are sent in: 24 symbols of up to 6 bits; a length of 7
  // stands for 0 and ends the lengths sent, the rest being 0 too.
  chd_huffman small(24, 6);
  small.lengths_[0] = static_cast<std::uint8_t>(bits.read(3));
  const int start = static_cast<int>(bits.read(3)) + 1;
  std::uint32_t sent = 0;
  for (int index = 1; index < 24; ++index) {
    if (index < start || sent == 7) continue;
    sent = bits.read(3);
    small.lengths_[index] = static_cast<std::uint8_t>(sent == 7 ? 0 : sent);
  }
  if (!small.build()) return false;
  int run_bits = 0;
  for (int left = symbols_ - 9; left != 0; left >>= 1) ++run_bits;
  std::uint8_t last = 0;
  int symbol = 0;
  while (symbol < symbols_ && !bits.overflowed()) {
    const std::uint32_t value = small.decode(bits);
    if (value != 0) {
      lengths_[symbol++] = last = static_cast<std::uint8_t>(value - 1);
      continue;
    }
    std::uint32_t count = bits.read(3) + 2;
    if (count == 9) count += bits.read(run_bits);
    for (; count > 0 && symbol < symbols_; --count) lengths_[symbol++] = last;
  }
  return symbol == symbols_ && !bits.overflowed() && build();
}

// Gives each symbol its canonical code, the longest codes the lowest numbers, and fills the
// lookup table; false when the lengths form no prefix code.
bool chd_huffman::build() {
  std::uint32_t first[33] = {};
  for (std::uint8_t length : lengths_) {
    if (length > max_bits_) return false;
    ++first[length];
  }
  std::uint32_t start = 0;
  for (int length = 32; length > 0; --length) {
    const std::uint32_t next = (start + first[length]) >> 1;
    if (length != 1 && next * 2 != start + first[length]) return false;
    first[length] = start;
    start = next;
  }
  std::fill(lookup_.begin(), lookup_.end(), 0);
  for (int symbol = 0; symbol < symbols_; ++symbol) {
    const int length = lengths_[symbol];
    if (length == 0) continue;
    const std::uint32_t code = first[length]++;
    const int shift = max_bits_ - length;
    const std::uint64_t begin = std::uint64_t{code} << shift;
    const std::uint64_t end = std::uint64_t{code + 1} << shift;
    if (end > lookup_.size()) return false;
    for (std::uint64_t at = begin; at < end; ++at) {
      lookup_[at] = static_cast<std::uint32_t>(symbol) << 8 | static_cast<std::uint32_t>(length);
    }
  }
  return true;
}

std::uint32_t chd_huffman::decode(chd_bits& bits) const {
  const std::uint32_t entry = lookup_[bits.peek(max_bits_)];
  // A code no symbol has still moves on, so that damaged data cannot stall a decode.
  bits.skip((entry & 0xFF) != 0 ? static_cast<int>(entry & 0xFF) : 1);
  return entry >> 8;
}
