// ImageDisk (IMD) floppy images: a text header, then tracks of sector records, some stored as
// one fill byte. The disk is the sectors in cylinder, head, sector-number order (floppy_map.h),
// which needs every track to have the same sector count and size; missing tracks and sectors
// read as zeros.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a IMD image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_imd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason);
