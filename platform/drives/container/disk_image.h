// The disk an image file holds, whatever container it comes in: a plain run of disk bytes for
// the partition and FAT readers. Every reader is read-only and trusts nothing the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class disk_image {
 public:
  virtual ~disk_image() = default;
  /// The size in bytes of the disk the image holds.
  virtual std::uint64_t size() const = 0;
  /// Reads up to `length` bytes at disk offset `offset`; returns how many were read, fewer only
  /// when the disk ends first or the image cannot be read there (short file, damaged table).
  /// Unallocated regions read as zeros. Safe to call from several threads at once.
  virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const = 0;
  /// "raw", "vhd", "qcow2", "vmdk", "vdi" or "imd".
  virtual const char* kind() const = 0;
};

/// A raw image over `fd` (a regular file or a block device) of `size` bytes; takes the fd.
std::unique_ptr<disk_image> make_raw_image(int fd, std::uint64_t size);

enum class container_open { opened, not_container, failed };

/// Opens what `fd` holds (read-only, taken over on success) as a container told from its
/// content: VHD footer, qcow2, VMDK (sparse header, or a text descriptor naming a flat extent),
/// VDI, IMD header. `path` is the file's path as given, used only to resolve a parent / backing
/// file / extent relative to the image's own folder. not_container: none of these signatures
/// (the caller treats the file as raw). failed: a container that is damaged or uses a feature
/// not supported; `reason` is then the text of the one-line mount error. Unless opened, the fd
/// stays the caller's.
container_open open_container(int fd, const char* path, std::unique_ptr<disk_image>& image,
                              std::string& reason);

/// Opens the file at `path` read-only as a container, or (not_container) as a raw image;
/// `image` is set unless it failed.
container_open open_disk_image(const char* path, std::unique_ptr<disk_image>& image,
                               std::string& reason);
