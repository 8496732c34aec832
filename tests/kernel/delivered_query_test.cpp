// The attribute query the scan makes of each entry a descent delivers is answered from that
// entry, and must answer what the full lookup would: a repeated name reaches its first entry, a
// typed name in another case or another directory is looked up as ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/dos_names.h"
#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

namespace {

// A damaged directory: ONE.COM twice (the second read-only), a name stored in lower case.
std::unique_ptr<memory_drive> repeated_names() {
  memory_entry second = file("ONE.COM");
  second.attribute |= attribute_read_only;
  auto drive = std::make_unique<memory_drive>();
  drive->add_directory("\\", {file("ONE.COM"), second, file("two.com"), directory("SUB")});
  drive->add_directory("\\SUB", dots());
  return drive;
}

struct query_case {
  int deliveries;  // find_first, then this many - 1 find_next
  const char* path;
  int attributes;
};

class DeliveredQuery : public ::testing::TestWithParam<query_case> {};

TEST_P(DeliveredQuery, AnswersAsTheFullLookup) {
  drive_table table;
  table.mount('C', repeated_names());
  table.set_logged('C');
  std::uint8_t area[dta_size] = {};
  ASSERT_EQ(table.find_first(area, "C:\\*.*", 0x16), 0);
  for (int i = 1; i < GetParam().deliveries; ++i) ASSERT_EQ(table.find_next(area), 0);
  EXPECT_EQ(table.get_attributes(GetParam().path), GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DeliveredQuery,
    ::testing::Values(query_case{1, "C:\\ONE.COM", 0x20},
                      query_case{2, "C:\\ONE.COM", 0x20},  // the second reaches the first
                      query_case{3, "C:\\two.com", 0x20}, query_case{3, "C:\\TWO.COM", 0x20},
                      query_case{4, "C:\\SUB", 0x10}, query_case{1, "C:\\SUB\\ONE.COM", -1},
                      query_case{1, "C:\\ONE.COMX", 0x20},  // cut, as DOS cuts it
                      query_case{1, "\\ONE.COM", 0x20}));

TEST(SettledName, OnlyPlainNamesThatFoldingKeeps) {
  struct {
    const char* name;
    bool settled;
  } cases[] = {{"FOO.COM", true},
               {".", true},
               {"..", true},
               {"...", false},
               {".COM", false},
               {"A.", false},
               {"foo.com", false},
               {"EDIT X.EXE", false},
               {"A*.COM", false},
               {"A?.COM", false},
               {"ABCDEFGHI", false},
               {"A.COMX", false},
               {"A.B.C", false},
               {"\x81"
                "BER",
                false},
               {"\x9A"
                "BER",
                true},
               {"COMMAN~1", true},
               {"", false}};
  for (const auto& one : cases) EXPECT_EQ(is_settled_name(one.name), one.settled) << one.name;
}

TEST(SettledNames, OnlyAGroupedListingOfDistinctSettledNames) {
  struct {
    std::vector<const char*> names;
    bool grouped;
    bool settled;
  } cases[] = {{{".", "..", "A.COM", "B.EXE"}, true, true},
               {{".", "..", "A.COM", "B.EXE"}, false, false},  // the drive cannot tell
               {{"A.COM", "A.COM"}, true, false},
               {{"A.COM", "a.com"}, true, false},
               {{"A.COM", "EDIT X.EXE"}, true, false},
               {{}, true, true}};
  for (const auto& one : cases) {
    dos_listing listing;
    for (const char* name : one.names) {
      dos_entry entry{};
      std::strcpy(entry.name, name);
      listing.entries.push_back(entry);
    }
    listing.names_grouped = one.grouped;
    EXPECT_EQ(has_settled_names(listing), one.settled);
    EXPECT_EQ(has_settled_names(listing), one.settled);  // as worked out the first time
  }
}

}  // namespace
