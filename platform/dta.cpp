#include "platform/dta.h"

#include <bit>
#include <cstring>

#include "platform/base/byte_order.h"

namespace {

// `word` (`bytes` of it, as loaded little-endian) with every byte from its first zero byte on
// cleared; `ended` tells whether it held a zero byte.
std::uint64_t cut_at_zero(std::uint64_t word, int bytes, bool& ended) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t used = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
  // The lowest byte flagged here is the first zero byte; flags above it may be false.
  const std::uint64_t zeros = ((word | ~used) - ones) & ~(word | ~used) & highs;
  ended = zeros != 0;
  if (!ended) return word;
  const int first = __builtin_ctzll(zeros) / 8;
  return first == 0 ? 0 : word & ((std::uint64_t{1} << (8 * first)) - 1);
}

// The name field as a search fills it: the name up to its terminator (12 characters at most),
// zeros after. Every delivered entry passes here, so it is done a word at a time where the
// host's byte order lets a word be copied as it stands.
void store_name(std::uint8_t* field, const char* name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
  bool ended = false;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + 8, sizeof high);
    low = cut_at_zero(low, 8, ended);
    high = ended ? 0 : static_cast<std::uint32_t>(cut_at_zero(high, 4, ended));
    std::memcpy(field, &low, sizeof low);
    std::memcpy(field + 8, &high, sizeof high);
  } else {
    const std::uint64_t low = cut_at_zero(get_le64(bytes), 8, ended);
    const std::uint64_t high = ended ? 0 : cut_at_zero(get_le32(bytes + 8), 4, ended);
    put_le32(field, static_cast<std::uint32_t>(low));
    put_le32(field + 4, static_cast<std::uint32_t>(low >> 32));
    put_le32(field + 8, static_cast<std::uint32_t>(high));
  }
  field[12] = 0;
}

}  // namespace

void dta_store(dta_address area, const dos_entry& entry) {
  area[dta_attribute_offset] = entry.attribute;
  put_le16(area + dta_time_offset, entry.time);
  put_le16(area + dta_date_offset, entry.date);
  put_le32(area + dta_size_offset, static_cast<std::uint32_t>(entry.size));
  store_name(area + dta_name_offset, entry.name);
  put_le32(area + dta_size_high_offset, static_cast<std::uint32_t>(entry.size >> 32));
}
