#include "platform/drives/container/cd_ecc.h"

#include <array>

namespace {

struct ecc_tables {
  std::array<std::uint8_t, 256> times_two{};  // multiplication by 2 in GF(2^8), x^8+x^4+x^3+x^2+1
  std::array<std::uint8_t, 256> divide{};     // i ^ 2i back to i
};

const ecc_tables& tables() {
  static const ecc_tables made = [] {
    ecc_tables t;
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned doubled = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
      t.times_two[i] = static_cast<std::uint8_t>(doubled);
      t.divide[i ^ doubled] = static_cast<std::uint8_t>(i);
    }
    return t;
  }();
  return made;
}

// The parity of `vectors` vectors of `length` bytes each over the bytes from offset 12 of the
// sector, the bytes of a vector `step` apart (wrapping), vectors starting `stride` apart in
// pairs of neighbouring bytes (the two halves of each 16-bit word).
void parity(std::uint8_t* sector, int vectors, int length, int stride, int step, int out) {
  const ecc_tables& t = tables();
  const int size = vectors * length;
  const bool mode2 = sector[15] == 2;
  for (int vector = 0; vector < vectors; ++vector) {
    int index = (vector >> 1) * stride + (vector & 1);
    std::uint8_t a = 0, b = 0;
    for (int i = 0; i < length; ++i) {
      const std::uint8_t byte = mode2 && index < 4 ? 0 : sector[12 + index];
      index += step;
      if (index >= size) index -= size;
      a ^= byte;
      b ^= byte;
      a = t.times_two[a];
    }
    a = t.divide[t.times_two[a] ^ b];
    sector[out + vector] = a;
    sector[out + vector + vectors] = a ^ b;
  }
}

}  // namespace

void cd_ecc_generate(std::uint8_t* sector) {
  parity(sector, 86, 24, 2, 86, 0x81C);   // P: 86 columns of 24 bytes
  parity(sector, 52, 43, 86, 88, 0x8C8);  // Q: 52 diagonals of 43 bytes, over P too
}
