// A run of bytes that readers take their input from: a file or block device, a window of
// another source (a partition, a stored archive member), or bytes held in memory (an inflated
// member, a decompressed stream). Every image, CD and archive reader reads through one, so a
// format nested in another is just a reader over another source. Read-only; nothing a source
// holds is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class byte_source {
 public:
  virtual ~byte_source() = default;
  /// The number of bytes the source holds.
  virtual std::uint64_t size() const = 0;
  /// Reads up to `length` bytes at `offset`; returns how many were read, fewer only when the
  /// source ends first or cannot be read there. Safe to call from several threads at once.
  virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const = 0;
  /// Says that [offset, offset + length) will be read soon; changes nothing a read returns.
  virtual void will_need(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {}
};

using source_ptr = std::shared_ptr<const byte_source>;

/// The `size` bytes of `fd` (a regular file or a block device); takes the fd.
source_ptr make_file_source(int fd, std::uint64_t size);
/// Bytes [start, start + size) of `outer`, cut to what `outer` holds.
source_ptr make_window_source(source_ptr outer, std::uint64_t start, std::uint64_t size);
/// `bytes` held in memory.
source_ptr make_memory_source(std::vector<unsigned char> bytes);
