// CloneCD images: a text sheet (told by its "[CloneCD]" section) describing the disc's table of
// contents, beside an image of the same name ending in .img holding every sector raw, 2352
// bytes each, from the first track's start (and, unread, a .sub file of subchannel data).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/open_status.h"
#include "platform/base/source_place.h"
#include "platform/kernel/dos_drive.h"

/// The largest text taken for a CloneCD sheet.
inline constexpr std::size_t max_clonecd_sheet_bytes = 256 * 1024;

/// True when `text` reads as a CloneCD sheet: text without NUL bytes whose first line is
/// "[CloneCD]".
bool looks_like_clonecd(const std::string& text);

/// The sector of the image where the sheet `text`'s first data track starts: from its table
/// of contents entries (the first track point whose control marks data), else from its
/// [TRACK] sections. False, with `reason` set, when there is none.
bool clonecd_data_track(const std::string& text, std::uint64_t& start_sector, std::string& reason);

/// Opens `file` as a CloneCD sheet and the drive over the first data track of its image,
/// found through `file.place` by the sheet's own name. not_this_kind: not a sheet.
open_status open_clonecd_image(const placed_file& file, std::unique_ptr<dos_drive>& drive,
                               std::string& reason);
