// What the container readers share: reads of the image file's byte source, the images opened on
// the way to a parent (so that a loop of backing files is refused), zeros for the unallocated,
// and inflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/source_place.h"
#include "platform/drives/container/container_open.h"
#include "platform/drives/container/inflate_cache.h"
#include "platform/drives/container/source_run.h"

/// Reads up to `length` bytes at `offset` of `source`; returns how many.
inline std::size_t read_at(const source_ptr& source, std::uint64_t offset, void* buffer,
                           std::size_t length) {
  return source->read(offset, buffer, length);
}
/// Whether all `length` bytes at `offset` could be read.
bool read_exact(const source_ptr& source, std::uint64_t offset, void* buffer, std::size_t length);

/// The files being opened, from the one the user named down to the current parent, and the
/// cache every image of the drive shares.
struct open_chain {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> files;  // device and inode
  std::shared_ptr<inflate_cache> cache = std::make_shared<inflate_cache>();
};

/// An image file being opened by a container reader.
struct container_file {
  source_ptr fd;              // the file's bytes (named so for the readers that take them)
  std::uint64_t bytes;        // the file's size, which caps every table read from it
  const source_place& place;  // where the files the image names are found
  open_chain& chain;
};

/// Opens the file `name` that `file` records (a parent or backing file) as a container or raw.
/// On failure `reason` is "`what` NAME: why", NAME being `name` as the image records it.
bool open_related(const container_file& file, const std::string& what, const std::string& name,
                  std::unique_ptr<disk_image>& image, std::string& reason);
/// Opens the file `name` that `file` records (a VMDK extent) as it stands, without looking for
/// a container in it. False with `reason` why: the system's, or "not a disk image".
bool open_named(const container_file& file, const std::string& name, placed_file& named,
                std::string& reason);

/// Reads `length` bytes at `offset` of `parent`: zeros past its end or when there is none.
std::size_t read_parent(const disk_image* parent, std::uint64_t offset, std::uint8_t* buffer,
                        std::size_t length);

/// Inflates `input` into up to `output_length` bytes: raw deflate when `raw`, else a zlib
/// stream. Returns how many bytes it made before the output filled, the data ended or broke.
std::size_t inflate_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                         std::size_t output_length, bool raw);

/// The disk offset and length of a read, cut to a disk of `disk_bytes`.
inline std::size_t clamp_length(std::uint64_t offset, std::size_t length,
                                std::uint64_t disk_bytes) {
  if (offset >= disk_bytes) return 0;
  return disk_bytes - offset < length ? static_cast<std::size_t>(disk_bytes - offset) : length;
}
