#include "platform/drives/archive/sevenzip_cursor.h"

std::vector<bool> read_bits(sevenzip_cursor& in, std::uint64_t count) {
  std::vector<bool> set;
  if (count > static_cast<std::uint64_t>(in.left) * 8) {
    in.ok = false;
    return set;
  }
  set.resize(static_cast<std::size_t>(count));
  std::uint8_t current = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i % 8 == 0) current = in.byte();
    set[i] = (current & (0x80 >> (i % 8))) != 0;
  }
  return set;
}

std::vector<bool> read_defined_bits(sevenzip_cursor& in, std::uint64_t count) {
  if (in.byte() != 0) return std::vector<bool>(static_cast<std::size_t>(count), true);
  return read_bits(in, count);
}

void skip_digests(sevenzip_cursor& in, std::uint64_t count) {
  const std::vector<bool> defined = read_defined_bits(in, count);
  for (bool one : defined) {
    if (one) in.take(4);
  }
}
