// Pieces of a read that lie end to end in an image's source, gathered so that a contiguous
// run costs one read however many blocks it spans; the same for read-ahead hints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/byte_source.h"

class source_run {
 public:
  explicit source_run(const byte_source& source) : source_(source) {}
  /// Adds `length` bytes at `offset` of the source for `destination`; false when an earlier
  /// run fell short.
  bool add(std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
    if (length_ > 0 && offset_ + length_ == offset && destination_ + length_ == destination) {
      length_ += length;
      return true;
    }
    if (!flush()) return false;
    offset_ = offset;
    destination_ = destination;
    length_ = length;
    return true;
  }
  /// Reads the pending run; false when the source holds less of it.
  bool flush() {
    if (length_ == 0) return true;
    const std::size_t got = source_.read(offset_, destination_, length_);
    if (got != length_) short_at_ = destination_ + got;
    length_ = 0;
    return short_at_ == nullptr;
  }
  /// After a false add() or flush(): where the bytes read in full end.
  std::uint8_t* short_at() const { return short_at_; }

 private:
  const byte_source& source_;
  std::uint64_t offset_ = 0;
  std::uint8_t* destination_ = nullptr;
  std::size_t length_ = 0;
  std::uint8_t* short_at_ = nullptr;
};

/// Read-ahead hints for an image's source, neighbours merged into one.
class hint_run {
 public:
  explicit hint_run(const byte_source& source) : source_(source) {}
  ~hint_run() { flush(); }
  void add(std::uint64_t offset, std::uint64_t length) {
    if (length_ > 0 && offset_ + length_ == offset) {
      length_ += length;
      return;
    }
    flush();
    offset_ = offset;
    length_ = length;
  }
  void flush() {
    if (length_ > 0) source_.will_need(offset_, length_);
    length_ = 0;
  }

 private:
  const byte_source& source_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
};
