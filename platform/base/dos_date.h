// A moment as DOS keeps it: date and time words in local time, as a FAT directory entry holds
// them. Shared by every drive whose files carry their time in another form (host files,
// archives that store a Unix time, an ISO 9660 record), so that one clamp serves them all.
#pragma once

#include <cstdint>
#include <ctime>

struct dos_stamp {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

/// The words of `year` (full, e.g. 1994), `month`, `day`, `hour`, `minute`, `second`: before
/// 1980 1980-01-01 00:00:00, after 2107 2107-12-31 23:59:58; otherwise each field as given,
/// cut to the width of its bits, seconds halved and rounded down.
dos_stamp dos_stamp_of(int year, int month, int day, int hour, int minute, int second);

/// `seconds` since the epoch in local time, as dos_stamp_of makes it; a leap second stays in
/// its minute.
dos_stamp dos_stamp_from_time(std::time_t seconds);
