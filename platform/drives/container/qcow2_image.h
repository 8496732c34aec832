// qcow2 images, versions 2 and 3: a two-level table maps each cluster to the file, to zlib
// (raw deflate) or zstd compressed data, to zeros, or to the backing file. With extended L2
// entries each cluster is 32 subclusters, each of them in the file, zeros or the backing file's.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a qcow2 image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_qcow2(const container_file& file, std::unique_ptr<disk_image>& image,
                       std::string& reason);
