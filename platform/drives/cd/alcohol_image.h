// Alcohol images: a binary descriptor (.mds, told by "MEDIA DESCRIPTOR" at its start) whose
// session and track blocks give each track's mode, sector size and start in a data file (the
// .mdf, named in the descriptor, "*.mdf" standing for the descriptor's own name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/open_status.h"
#include "platform/base/source_place.h"
#include "platform/drives/cd/cd_source.h"
#include "platform/kernel/dos_drive.h"

/// The first data track of the first session the descriptor `file` lists, and the name of
/// the file holding it as the descriptor gives it. not_this_kind: no signature; failed with
/// `reason`.
open_status alcohol_data_track(const byte_source& file, std::uint64_t& start_bytes,
                               std::uint32_t& sector_bytes, std::string& data_file,
                               std::string& reason);

/// Opens `file` as an Alcohol descriptor and the drive over its first data track, whose data
/// file `file.place` opens.
open_status open_alcohol_image(const placed_file& file, std::unique_ptr<dos_drive>& drive,
                               std::string& reason);
