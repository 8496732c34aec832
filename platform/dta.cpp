#include "platform/dta.h"

#include <cstring>

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value));
  put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t get16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get32(const std::uint8_t* at) {
  return get16(at) | (static_cast<std::uint32_t>(get16(at + 2)) << 16);
}

}  // namespace

void dta_store(dta_address area, const dos_entry& entry) {
  area[dta_attribute_offset] = entry.attribute;
  put16(area + dta_time_offset, entry.time);
  put16(area + dta_date_offset, entry.date);
  put32(area + dta_size_offset, static_cast<std::uint32_t>(entry.size));
  std::memset(area + dta_name_offset, 0, 13);
  std::memcpy(area + dta_name_offset, entry.name, strnlen(entry.name, 12));
  put32(area + dta_size_high_offset, static_cast<std::uint32_t>(entry.size >> 32));
}

void dta_load(const std::uint8_t* area, find_record& record) {
  std::memcpy(record.state, area, dta_state_bytes);
  record.attribute = area[dta_attribute_offset];
  record.time = get16(area + dta_time_offset);
  record.date = get16(area + dta_date_offset);
  record.size = get32(area + dta_size_offset) |
                (static_cast<std::uint64_t>(get32(area + dta_size_high_offset)) << 32);
  std::memcpy(record.name, area + dta_name_offset, 12);
  record.name[12] = '\0';
}
