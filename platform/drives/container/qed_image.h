// QED images: a two-level table maps each cluster to the file, to zeros, or to the backing
// file, as in qcow2 but little-endian and without compression.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a QED image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_qed(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason);
