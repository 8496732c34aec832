// VMDK images: a sparse extent (a "KDMV" header, a grain directory of grain tables, grains
// stored plain or, stream-optimized, zlib-compressed behind a marker), or a text descriptor
// naming the extents that make the disk one after another. A delta disk's unallocated grains
// are its parent's.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a VMDK image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_vmdk(const container_file& file, std::unique_ptr<disk_image>& image,
                      std::string& reason);
