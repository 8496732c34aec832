// Every path the kernel resolves goes through one lookup: a name's exact bytes first, then the
// first entry equal to it with both folded by DOS's upper-case table. Attribute queries, path
// components, ".." and the report's locate must all reach the same entry.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

namespace {

// "one.com" comes before "ONE.COM", told apart by the read-only bit; "games" and "caf\x82"
// (café) are stored in lower case, as some tools write them.
std::unique_ptr<memory_drive> stored_names() {
  memory_entry lower = file("one.com");
  memory_entry exact = file("ONE.COM");
  exact.attribute |= attribute_read_only;
  auto drive = std::make_unique<memory_drive>();
  drive->add_directory("\\", {lower, exact, directory("games"), directory("caf\x82")});
  drive->add_directory("\\GAMES", dots() + std::vector<memory_entry>{file("tetris.com")});
  drive->add_directory("\\CAF\x90", dots() + std::vector<memory_entry>{file("A.COM")});
  drive->set_current("\\GAMES");
  return drive;
}

struct lookup_case {
  const char* path;
  int attributes;
};

void PrintTo(const lookup_case& c, std::ostream* out) {
  for (const char* at = c.path; *at != '\0'; ++at) *out << (*at == '\\' ? '/' : *at);
}

class NameLookup : public ::testing::TestWithParam<lookup_case> {};

TEST_P(NameLookup, AttributeQueryAndLocateReachTheSameEntry) {
  drive_table table;
  table.mount('C', stored_names());
  table.set_logged('C');
  const int attributes = table.get_attributes(GetParam().path);
  EXPECT_EQ(attributes, GetParam().attributes);
  entry_location found = table.locate(GetParam().path);
  ASSERT_EQ(found.drive != nullptr, attributes >= 0);
  if (found.drive != nullptr) {
    EXPECT_EQ(found.letter, 'C');
    EXPECT_EQ(found.listing->entries[found.index].attribute, attributes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NameLookup,
    ::testing::Values(lookup_case{"C:\\ONE.COM", 0x21},  // the exact name, though later
                      lookup_case{"C:\\one.com", 0x21},  // a typed name is folded first
                      lookup_case{"C:\\GAMES", 0x10}, lookup_case{"C:\\GAMES\\TETRIS.COM", 0x20},
                      lookup_case{"C:\\games\\tetris.com", 0x20},
                      lookup_case{"C:\\CAF\x90\\A.COM", 0x20},  // É reaches the stored é
                      lookup_case{"C:\\caf\x82\\A.COM", 0x20},
                      lookup_case{"TETRIS.COM", 0x20},   // the current directory
                      lookup_case{"..\\ONE.COM", 0x21},  // above it, through its parent
                      lookup_case{"C:\\GAMES\\..\\CAF\x90", 0x10},
                      lookup_case{"C:\\ONE.COM\\X", -1},  // a file is no directory
                      lookup_case{"C:\\NONE\\X", -1}));

// What a search of a path that leads nowhere says went wrong.
TEST(NameLookupFailure, TellsAMissingDirectoryFromAFile) {
  drive_table table;
  table.mount('C', stored_names());
  std::uint8_t area[dta_size] = {};
  EXPECT_EQ(table.find_first(area, "C:\\ONE.COM\\*.*", 0x16), -1);
  EXPECT_EQ(table.last_failure().kind, search_failure::not_directory);
  EXPECT_EQ(table.find_first(area, "C:\\NONE\\*.*", 0x16), -1);
  EXPECT_EQ(table.last_failure().kind, search_failure::not_found);
  EXPECT_EQ(table.find_first(area, "C:\\games\\*.COM", 0x06), 0);
  EXPECT_EQ(table.last_failure().kind, search_failure::none);
}

}  // namespace
