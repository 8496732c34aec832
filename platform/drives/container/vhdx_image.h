// VHDX images: fixed, dynamic and differencing. A block allocation table maps each block of
// the disk to the file; a differencing disk's partly present blocks say sector by sector, in
// a bitmap, whether the parent holds it. The log is replayed in memory, never written.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a VHDX image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_vhdx(const container_file& file, std::unique_ptr<disk_image>& image,
                      std::string& reason);
