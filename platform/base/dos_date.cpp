#include "platform/base/dos_date.h"

#include <algorithm>

namespace {

constexpr std::uint16_t earliest_date = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t latest_date = (127 << 9) | (12 << 5) | 31;
constexpr std::uint16_t latest_time = (23 << 11) | (59 << 5) | 29;

}  // namespace

dos_stamp dos_stamp_from_time(std::time_t seconds) {
  struct tm local;
  // A time the C library cannot place lies far outside the range on the side of its sign.
  int year = seconds < 0 ? 0 : 9999;
  if (localtime_r(&seconds, &local) != nullptr) year = local.tm_year + 1900;
  if (year < 1980) return {earliest_date, 0};
  if (year > 2107) return {latest_date, latest_time};
  dos_stamp stamp;
  stamp.date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // A leap second (60) stays in its minute.
  stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (std::min(local.tm_sec, 59) / 2));
  return stamp;
}
