// The attribute query the scan makes of each entry a descent delivers is answered from that
// entry, and must answer what the full lookup would: a repeated name reaches its first entry, a
// typed name in another case or another directory is looked up as ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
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

// A chain deeper than the cache of listings: each level holds the next level and then a hidden
// X.COM, and the walk makes the scan's calls (a search of *.* with directories, the attribute
// query of each entry, a nested walk into each subdirectory, each in an area of its own).
constexpr int chain_depth = 45;

std::unique_ptr<memory_drive> deep_chain() {
  auto drive = std::make_unique<memory_drive>();
  std::string path;
  for (int level = 0; level <= chain_depth; ++level) {
    std::vector<memory_entry> entries = level == 0 ? std::vector<memory_entry>{} : dots();
    if (level < chain_depth) entries.push_back(directory("D"));
    memory_entry hidden = file("X.COM");
    hidden.attribute |= attribute_hidden;
    entries.push_back(hidden);  // queried after the walk comes back from D
    drive->add_directory(path.empty() ? "\\" : path, entries);
    path += "\\D";
  }
  return drive;
}

void walk(drive_table& table, const std::string& directory, std::vector<int>& answers) {
  std::uint8_t area[dta_size] = {};
  const std::string prefix = directory + "\\";
  for (int found = table.find_first(area, (prefix + "*.*").c_str(), 0x16); found == 0;
       found = table.find_next(area)) {
    const std::string name(reinterpret_cast<const char*>(area + 30));
    const int attributes = table.get_attributes((prefix + name).c_str());
    answers.push_back(attributes);
    if (attributes >= 0 && (attributes & attribute_directory) != 0 && name != "." && name != "..") {
      walk(table, prefix + name, answers);
    }
  }
}

TEST(DeliveredQuery, DescentDeeperThanTheCacheReadsEachDirectoryOnce) {
  drive_table table;
  auto owned = deep_chain();
  memory_drive& drive = *owned;
  table.mount('C', std::move(owned));
  table.set_logged('C');
  std::vector<int> answers;
  walk(table, "C:", answers);
  // The root holds X.COM and D; every level below also "." and "..".
  // Going down: the root's D, then each level's ".", ".." and D; coming back up, each X.COM.
  std::vector<int> expected = {0x10};
  for (int level = 1; level <= chain_depth; ++level) {
    expected.insert(expected.end(), {0x10, 0x10});
    if (level < chain_depth) expected.push_back(0x10);
  }
  expected.insert(expected.end(), chain_depth + 1, 0x22);
  EXPECT_EQ(answers, expected);
  std::set<std::string> distinct;
  for (const std::string& path : drive.opened()) {
    EXPECT_TRUE(distinct.insert(path).second) << path << " read twice";
  }
}

}  // namespace
