// A moment in Unix time as DOS date and time words, as every drive that has no DOS words of its
// own (host files, tar and 7z members) shows it.
#pragma once

#include <cstdint>

struct dos_stamp {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

/// `seconds` since 1970 in local time, seconds halved and rounded down; before 1980 it is
/// 1980-01-01 00:00:00, after 2107 it is 2107-12-31 23:59:58.
dos_stamp dos_stamp_of(std::int64_t seconds);
