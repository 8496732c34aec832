// A calendar time as the DOS date and time words, for every drive whose files carry their
// time in another form (a host file's modification time, an ISO 9660 record).
#pragma once

#include <cstdint>

struct dos_stamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

/// The words of `year` (full, e.g. 1994), `month`, `day`, `hour`, `minute`, `second`: before
/// 1980 1980-01-01 00:00:00, after 2107 2107-12-31 23:59:58; otherwise each field as given,
/// cut to the width of its bits, seconds halved and rounded down.
dos_stamp dos_stamp_of(int year, int month, int day, int hour, int minute, int second);
