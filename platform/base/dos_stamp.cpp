#include "platform/base/dos_stamp.h"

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
