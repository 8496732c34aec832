// An image file (a disk image, a CD image, an archive) opened read-only: reads are clipped to
// the file and never reach past its end.
#pragma once

#include <cstddef>
#include <cstdint>

/// An image file opened read-only; reads never reach past its end.
class image_file {
 public:
  /// Takes ownership of `fd`.
  image_file(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~image_file();
  image_file(const image_file&) = delete;
  image_file& operator=(const image_file&) = delete;

  std::uint64_t size() const { return size_; }
  /// Reads up to `length` bytes at `offset`; returns how many were read, fewer when the image
  /// ends first or the system fails the read.
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const;

 private:
  int fd_;
  std::uint64_t size_;
};
