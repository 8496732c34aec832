// Parallels images: one table maps each cluster of the disk to the file or to zeros. The old
// form counts table offsets in sectors, the extended one in clusters.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a Parallels image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_parallels(const container_file& file, std::unique_ptr<disk_image>& image,
                           std::string& reason);
