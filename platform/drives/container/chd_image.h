// CHD images (version 5): the disk in hunks, each compressed by one of four codecs, stored
// plain, a copy of another hunk, or the parent image's bytes. The parent is the file beside
// the image whose checksum the header names. A CHD of a CD is its data track (chd_track.h).
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a CHD image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_chd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason);
