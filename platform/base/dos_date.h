// A moment as DOS keeps it: date and time words in local time, as a FAT directory entry holds
// them. Shared by every drive that is given a Unix time (host files, archives that store one).
#pragma once

#include <cstdint>
#include <ctime>

struct dos_stamp {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

/// `seconds` since the epoch in local time, seconds halved and rounded down; before 1980 it is
/// 1980-01-01 00:00:00, after 2107 it is 2107-12-31 23:59:58, the range the words hold.
dos_stamp dos_stamp_from_time(std::time_t seconds);
