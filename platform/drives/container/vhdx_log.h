// A VHDX file's log, replayed in memory: the file is never written, so an image closed before
// its log was applied is read as it would stand once it had been.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"

/// Where the log lies and whose entries it holds, from the current header.
struct vhdx_log_place {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint8_t guid[16] = {};
};

/// Sets `replayed` to the file as the active sequence of the log at `place` leaves it (`file`
/// itself when the log holds none). Returns why the log cannot be replayed, or empty.
std::string replay_vhdx_log(const source_ptr& file, const vhdx_log_place& place,
                            source_ptr& replayed);
