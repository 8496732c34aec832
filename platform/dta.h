// The byte layout of a transfer area as the searches fill it.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/dos_types.h"

inline constexpr int dta_state_bytes = 21;
inline constexpr int dta_attribute_offset = 21;
inline constexpr int dta_time_offset = 22;
inline constexpr int dta_date_offset = 24;
inline constexpr int dta_size_offset = 26;
inline constexpr int dta_name_offset = 30;
// Beyond the classic 43-byte record: the high half of the size, for files of 4 GiB and more.
inline constexpr int dta_size_high_offset = 43;

/// An entry as a search delivers it.
struct dos_entry {
  char name[13];  // 8.3, upper case, zero-terminated
  std::uint8_t attribute;
  // Size, date and time are not read yet: the drive's read_details reads them when used. Here,
  // beside the attribute, it takes no room of its own: listings hold millions of entries.
  bool details_later = false;
  std::uint16_t time;
  std::uint16_t date;
  // The drive's own note of where it keeps more of the entry (a host drive: its host name); a
  // search never looks at it. It fills what would be padding before the size.
  std::uint32_t drive_ref = 0;
  std::uint64_t size;
};

static_assert(sizeof(dos_entry) <= 32, "listings hold millions of entries");

/// Writes `entry` into the record part of `area`, leaving the search state alone.
void dta_store(dta_address area, const dos_entry& entry);
/// Copies the record part and the search state of `area` into `record`. Inline: every search
/// call of the program ends with it.
inline void dta_load(const std::uint8_t* area, find_record& record) {
  std::memcpy(record.state, area, dta_state_bytes);
  record.attribute = area[dta_attribute_offset];
  record.time = get_le16(area + dta_time_offset);
  record.date = get_le16(area + dta_date_offset);
  record.size = get_le32(area + dta_size_offset) |
                (static_cast<std::uint64_t>(get_le32(area + dta_size_high_offset)) << 32);
  std::memcpy(record.name, area + dta_name_offset, 12);
  record.name[12] = '\0';
}
