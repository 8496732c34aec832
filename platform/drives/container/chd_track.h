// The CD a CHD image holds: its track table (CHT2 or CHTR metadata) and the first data track
// seen as the image file of that track would be, sector after sector: raw 2352-byte sectors,
// or 2048-byte ones for a track stored without its sync, header and error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/disk_image.h"

/// The kind() of a CHD's data track, which the opener hands to the CD reader.
inline constexpr char chd_cd_kind[] = "chd-cd";

/// Whether the metadata chain from `metadata_offset` holds a CD track table.
bool chd_holds_cd(const byte_source& file, std::uint64_t metadata_offset);

/// Sets `track` to the first data track of the CD over `frames` (the image's hunks as 2448-byte
/// frames). Returns why it cannot be read, or empty.
std::string open_chd_track(const byte_source& file, std::uint64_t metadata_offset,
                           std::unique_ptr<disk_image> frames, std::unique_ptr<disk_image>& track);
