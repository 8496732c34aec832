// VHD images: fixed (the disk, then a footer), dynamic (a block table and per-block sector
// bitmaps) and differencing (a dynamic disk whose clear bitmap bits read from a parent).
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a VHD image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_vhd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason);
