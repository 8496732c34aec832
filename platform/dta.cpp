#include "platform/dta.h"

#include <cstring>

#include "platform/base/byte_order.h"

void dta_store(dta_address area, const dos_entry& entry) {
  area[dta_attribute_offset] = entry.attribute;
  put_le16(area + dta_time_offset, entry.time);
  put_le16(area + dta_date_offset, entry.date);
  put_le32(area + dta_size_offset, static_cast<std::uint32_t>(entry.size));
  std::memset(area + dta_name_offset, 0, 13);
  std::memcpy(area + dta_name_offset, entry.name, strnlen(entry.name, 12));
  put_le32(area + dta_size_high_offset, static_cast<std::uint32_t>(entry.size >> 32));
}

void dta_load(const std::uint8_t* area, find_record& record) {
  std::memcpy(record.state, area, dta_state_bytes);
  record.attribute = area[dta_attribute_offset];
  record.time = get_le16(area + dta_time_offset);
  record.date = get_le16(area + dta_date_offset);
  record.size = get_le32(area + dta_size_offset) |
                (static_cast<std::uint64_t>(get_le32(area + dta_size_high_offset)) << 32);
  std::memcpy(record.name, area + dta_name_offset, 12);
  record.name[12] = '\0';
}
