// The bytes of a disk or disc an image file holds: a plain run of bytes for the partition, FAT
// and CD readers, whatever the file is (a raw image, an emulator's container, a block device).
// Every reader is read-only and trusts nothing the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class disk_image {
 public:
  virtual ~disk_image() = default;
  /// The size in bytes of the disk the image holds.
  virtual std::uint64_t size() const = 0;
  /// Reads up to `length` bytes at disk offset `offset`; returns how many were read, fewer only
  /// when the disk ends first or the image cannot be read there (short file, damaged table).
  /// Unallocated regions read as zeros. Safe to call from several threads at once.
  virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const = 0;
  /// Says that [offset, offset + length) will be read soon, so that the system may fetch it
  /// meanwhile; changes nothing a read returns. Only a raw image passes it on.
  virtual void will_need(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {}
  /// "raw", "vhd", "qcow2", "vmdk", "vdi" or "imd".
  virtual const char* kind() const = 0;
};

/// Disk bytes [0, size) are those at [start, start + size) of `fd` (a regular file or a block
/// device); closes the fd if `owns`.
std::unique_ptr<disk_image> make_raw_window(int fd, std::uint64_t start, std::uint64_t size,
                                            bool owns, const char* kind = "raw");
/// A raw image over all `size` bytes of `fd`; takes the fd.
std::unique_ptr<disk_image> make_raw_image(int fd, std::uint64_t size);

/// Reads up to `length` bytes at `offset` of `fd`, going on after short reads; returns how many.
std::size_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t length);
