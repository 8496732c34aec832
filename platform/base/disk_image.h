// The bytes of a disk or disc an image file holds: a plain run of bytes for the partition, FAT
// and CD readers, whatever the file is (a raw image, an emulator's container, a block device).
// Every reader is read-only and trusts nothing the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/byte_source.h"

/// A disk image is a byte source (size, read, will_need) whose bytes are the disk's:
/// unallocated regions read as zeros; a read is short only when the disk ends first or the
/// image cannot be read there (short file, damaged table).
class disk_image : public byte_source {
 public:
  /// "raw", "vhd", "qcow2", "vmdk", "vdi", "imd" or "td0".
  virtual const char* kind() const = 0;
  /// Why reads now fall short where the image maps the bytes (it was made to inflate far more
  /// than it is read), or null.
  virtual const char* refusal() const { return nullptr; }
};

/// Disk bytes [0, size) are those at [start, start + size) of `source`, however much of that
/// the source holds: a read of what it lacks is short, as a cut image's would be.
std::unique_ptr<disk_image> make_raw_window(source_ptr source, std::uint64_t start,
                                            std::uint64_t size, const char* kind = "raw");
/// A raw image: the disk's bytes are all those of `source`.
std::unique_ptr<disk_image> make_raw_image(source_ptr source);
