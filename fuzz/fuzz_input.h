// Reading a fuzzer's bytes as a stream of small decisions. An exhausted input reads as zeros,
// so every input, however short, describes a complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/harness/invariant.h"

class fuzz_input {
 public:
  fuzz_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  /// A number in 0 .. limit - 1.
  unsigned below(unsigned limit) { return limit == 0 ? 0 : byte() % limit; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  bool empty() const { return at_ >= size_; }

  /// Up to `limit` raw bytes, none of them zero.
  std::string raw_text(std::size_t limit) {
    std::size_t length = below(static_cast<unsigned>(limit) + 1);
    std::string text;
    for (std::size_t i = 0; i < length && !empty(); ++i) {
      std::uint8_t c = byte();
      text += static_cast<char>(c == 0 ? 1 : c);
    }
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

#define FUZZ_CHECK(condition) RUN_CHECK(condition)
