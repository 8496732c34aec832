// The VMDK text descriptor, alone in a small file or embedded in a sparse extent, and the
// disk its extents make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/container/container_io.h"

struct vmdk_extent_line {
  std::uint64_t sectors = 0;
  std::string type;  // FLAT, SPARSE, ZERO, ...
  std::string file;
  std::uint64_t offset = 0;  // sectors into the file, for a flat extent
};

/// Whether the descriptor text names a parent disk (a delta disk).
bool names_parent(const std::string& text);
/// The parent a delta disk's descriptor names (its parentFileNameHint), or empty.
std::string parent_hint(const std::string& text);
/// The extents `text` lists, in disk order; the reason it cannot make a disk, else empty.
std::string parse_descriptor(const std::string& text, std::vector<vmdk_extent_line>& extents);
/// Opens the parent a delta disk's descriptor `text` names; true with none for a disk of no
/// parent.
bool open_vmdk_parent(const container_file& file, const std::string& text,
                      std::unique_ptr<disk_image>& parent, std::string& reason);

/// A sparse extent, which the file's first four bytes say it is; on success the image keeps its
/// source. Its unallocated grains read from `parent` (as far as it reaches), else as zeros; a
/// sparse file with a descriptor of its own that names a parent opens that parent instead.
open_status open_sparse(const container_file& file, std::unique_ptr<disk_image>& image,
                        std::string& reason, std::unique_ptr<disk_image> parent = nullptr);
/// A descriptor file: the disk its extents make, found through the file's place.
open_status open_descriptor(const container_file& file, std::unique_ptr<disk_image>& image,
                            std::string& reason);
