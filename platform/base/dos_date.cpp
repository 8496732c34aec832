#include "platform/base/dos_date.h"

#include <algorithm>

namespace {

int field(int value, int widest) {
  return std::clamp(value, 0, widest);
}

}  // namespace

dos_stamp dos_stamp_of(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return {(1 << 5) | 1, 0};
  if (year > 2107) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  dos_stamp stamp;
  stamp.date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | (field(month, 15) << 5) | field(day, 31));
  stamp.time = static_cast<std::uint16_t>((field(hour, 31) << 11) | (field(minute, 63) << 5) |
                                          (field(second, 63) / 2));
  return stamp;
}

dos_stamp dos_stamp_from_time(std::time_t seconds) {
  struct tm local {};
  // A time the C library cannot place lies far outside the range on the side of its sign.
  int year = seconds < 0 ? 0 : 9999;
  if (localtime_r(&seconds, &local) != nullptr) year = local.tm_year + 1900;
  return dos_stamp_of(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      std::min(local.tm_sec, 59));
}
