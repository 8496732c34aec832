// VDI images, fixed and dynamic: a block map gives each block's place among the data blocks;
// blocks never written or discarded read as zeros.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a VDI image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_vdi(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason);
