// The bytes of a disk or disc an image file holds: a plain run of bytes for the partition, FAT
// and CD readers, whatever the file is (a raw image, an emulator's container, a block device).
// Every reader is read-only and trusts nothing the file holds.
#pragma once

#include "platform/base/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>

/// A disk image is a byte source (size, read, will_need) whose bytes are the disk's:
/// unallocated regions read as zeros; a read is short only when the disk ends first or the
/// image cannot be read there (short file, damaged table).
class disk_image : public byte_source {
 public:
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
