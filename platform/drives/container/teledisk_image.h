// Teledisk floppy images: a 12-byte header ("TD", or "td" when the rest is compressed), an
// optional comment block, then tracks of sector headers each followed by the sector's data,
// stored raw, as a repeated 2-byte pattern or as run-length blocks. The header's CRC is
// checked; the comment's, the tracks' and the sectors' are not, since a sector the imaging
// could not read is still kept as read. The disk is laid out by floppy_map.h.
#pragma once

#include <memory>
#include <string>

#include "platform/drives/container/container_io.h"

/// Opens `file` as a Teledisk image: not_this_kind when it lacks the signature; failed with
/// `reason` naming the format and the fault; opened with `image` reading through file.fd.
open_status open_teledisk(const container_file& file, std::unique_ptr<disk_image>& image,
                          std::string& reason);
