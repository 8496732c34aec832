// Memory for bytes inflated from an archive or a stream, taken straight from the system: grown
// in place where it can be, never cleared first, in huge pages where the kernel gives them, so
// that a large image costs its own pages once and no copies as it grows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/byte_source.h"

class mapped_bytes {
 public:
  mapped_bytes() = default;
  mapped_bytes(const mapped_bytes&) = delete;
  mapped_bytes& operator=(const mapped_bytes&) = delete;
  ~mapped_bytes();
  unsigned char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  /// Room for at least `bytes`, those held kept; false when the system has none.
  bool reserve(std::uint64_t bytes);
  /// The first `size` bytes as a source that owns the memory from now on.
  source_ptr release(std::uint64_t size);

 private:
  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;
};
