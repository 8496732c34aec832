// Nero images: the disc's sectors as recorded, then chunks (cue points, disc-at-once or
// track-at-once track lists, sessions, an end mark) that a footer at the end of the file
// points to: "NER5" and a 64-bit offset, or "NERO" and a 32-bit one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/base/open_status.h"
#include "platform/drives/cd/cd_source.h"
#include "platform/kernel/dos_drive.h"

/// Where the first data track of the Nero image `file` lies, from its first disc-at-once
/// (DAOX, DAOI) or else track-at-once (ETN2, ETNF) track list: a track of 2048 or 2336-byte
/// sectors, or of raw ones (2352, or 2448 with subchannel data) whose sector 16 holds a sync
/// pattern and Mode 1 or 2 header. not_this_kind: no footer; failed with `reason`.
open_status nero_data_track(const byte_source& file, cd_track_layout& layout, std::string& reason);

/// Opens the Nero image `file` and the drive over its first data track.
open_status open_nero_image(const source_ptr& file, std::unique_ptr<dos_drive>& drive,
                            std::string& reason);
