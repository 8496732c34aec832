// What a search writes into a transfer area's record part: the name field holds the name's bytes
// up to its terminator and zeros after, whatever lies past the terminator in the entry, and the
// size's two halves land in their own places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dta.h"

namespace {

struct name_case {
  const char* name;  // at most 12 bytes
};

class DtaRecord : public ::testing::TestWithParam<name_case> {};

TEST_P(DtaRecord, NameFieldIsTheNameThenZeros) {
  const std::string name = GetParam().name;
  dos_entry entry{};
  // Garbage past the terminator must not reach the area.
  std::memset(entry.name, 0x7A, sizeof entry.name);
  std::memcpy(entry.name, name.c_str(), name.size() + (name.size() < 13 ? 1 : 0));
  entry.attribute = 0x21;
  entry.time = 0x1234;
  entry.date = 0x5678;
  entry.size = 0x0000000123456789ull;
  std::uint8_t area[dta_size];
  std::memset(area, 0xEE, sizeof area);
  dta_store(area, entry);

  std::uint8_t expected_name[13] = {};
  std::memcpy(expected_name, name.data(), name.size());
  EXPECT_EQ(0, std::memcmp(area + dta_name_offset, expected_name, sizeof expected_name));
  EXPECT_EQ(0x21, area[dta_attribute_offset]);
  const std::uint8_t fields[] = {0x34, 0x12, 0x78, 0x56, 0x89, 0x67, 0x45, 0x23};
  EXPECT_EQ(0, std::memcmp(area + dta_time_offset, fields, sizeof fields));
  const std::uint8_t high[] = {0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(area + dta_size_high_offset, high, sizeof high));
  for (int i = 0; i < dta_state_bytes; ++i) EXPECT_EQ(0xEE, area[i]) << "state byte " << i;
  EXPECT_EQ(0xEE, area[dta_size_high_offset + 4]);

  find_record record;
  dta_load(area, record);
  EXPECT_EQ(name, record.name);
  EXPECT_EQ(entry.size, record.size);
}

INSTANTIATE_TEST_SUITE_P(Names, DtaRecord,
                         ::testing::Values(name_case{""}, name_case{"."}, name_case{".."},
                                           name_case{"A"}, name_case{"ABCDEFG"},
                                           name_case{"ABCDEFGH"}, name_case{"ABCDEFGH.C"},
                                           name_case{"ABCDEFGH.CO"}, name_case{"ABCDEFGH.COM"},
                                           name_case{"\x80\xFF\x81.\x9A"},
                                           name_case{"\xE5XY.\xFF\xFF\xFF"}));

}  // namespace
