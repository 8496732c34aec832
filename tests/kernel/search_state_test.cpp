// The search state lives in the transfer area: nested searches in other areas leave a search
// intact, and a program that reuses the area gets the confusion it would get on DOS.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "platform/kernel/dos_names.h"
#include "tests/memory_machine.h"

namespace {

// Names without a dot are directories; HIDDEN.EXE is hidden.
std::vector<memory_entry> entries_of(const std::vector<std::string>& names) {
  std::vector<memory_entry> entries;
  for (const std::string& name : names) {
    memory_entry entry = name.find('.') == std::string::npos ? directory(name) : file(name);
    if (name == "." || name == "..") entry = directory(name);
    if (name == "HIDDEN.EXE") entry.attribute |= attribute_hidden;
    entries.push_back(entry);
  }
  return entries;
}

class SearchState : public ::testing::Test {
 protected:
  SearchState() {
    auto owned = std::make_unique<memory_drive>();
    drive = owned.get();
    drive->add_directory("\\", entries_of({"ONE.COM", "SUB", "TWO.COM", "ONE.EXE", "HIDDEN.EXE"}));
    drive->add_directory("\\SUB", entries_of({".", "..", "A.COM", "B.COM"}));
    table.mount('C', std::move(owned));
  }

  std::string name_in(const std::uint8_t* area) {
    find_record record;
    dta_load(area, record);
    return record.name;
  }

  drive_table table;
  memory_drive* drive;
  std::uint8_t outer[dta_size] = {};
  std::uint8_t inner[dta_size] = {};
};

TEST_F(SearchState, NestedSearchInAnotherAreaLeavesTheOuterOneIntact) {
  ASSERT_EQ(table.find_first(outer, "C:\\*.COM", 0x06), 0);
  EXPECT_EQ(name_in(outer), "ONE.COM");
  ASSERT_EQ(table.find_first(inner, "C:\\SUB\\*.COM", 0x06), 0);
  ASSERT_EQ(table.find_next(inner), 0);
  EXPECT_EQ(name_in(inner), "B.COM");
  EXPECT_EQ(table.find_next(inner), -1);
  ASSERT_EQ(table.find_next(outer), 0);
  EXPECT_EQ(name_in(outer), "TWO.COM");
  EXPECT_EQ(table.find_next(outer), -1);
}

TEST_F(SearchState, ProbeInTheSameAreaEndsTheSearchItReplaced) {
  ASSERT_EQ(table.find_first(outer, "C:\\*.COM", 0x06), 0);
  ASSERT_EQ(table.find_first(outer, "C:\\ONE.EXE", 0x06), 0);
  EXPECT_EQ(table.find_next(outer), -1);  // TWO.COM is never seen
}

TEST_F(SearchState, CopiedAreaContinuesTheSearch) {
  ASSERT_EQ(table.find_first(outer, "C:\\*.COM", 0x06), 0);
  std::memcpy(inner, outer, dta_size);
  ASSERT_EQ(table.find_next(inner), 0);
  EXPECT_EQ(name_in(inner), "TWO.COM");
}

TEST_F(SearchState, GarbageAreaFailsQuietly) {
  std::memset(outer, 0xA5, sizeof outer);
  EXPECT_EQ(table.find_next(outer), -1);
}

TEST_F(SearchState, ProbeAndAttributeQueryReuseTheListingOfTheLiveSearch) {
  ASSERT_EQ(table.find_first(outer, "C:\\*.*", 0x16), 0);
  std::size_t opened = drive->opened().size();
  EXPECT_EQ(table.find_first(inner, "C:\\ONE.EXE", 0x06), 0);
  EXPECT_EQ(table.get_attributes("C:\\SUB"), attribute_directory);
  EXPECT_EQ(table.get_attributes("c:/one.exe"), 0x20);
  EXPECT_EQ(drive->opened().size(), opened);
}

struct pattern_case {
  const char* pattern;
  unsigned mask;
  std::vector<std::string> names;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const pattern_case& c, std::ostream* out) {
  std::string name;
  for (const char* at = c.pattern; *at != '\0'; ++at) {
    name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
  }
  *out << name << "_mask" << c.mask;
}

class Patterns : public SearchState, public ::testing::WithParamInterface<pattern_case> {};

TEST_P(Patterns, DeliverMatchesInDirectoryOrder) {
  std::vector<std::string> found;
  for (int result = table.find_first(outer, GetParam().pattern, GetParam().mask); result == 0;
       result = table.find_next(outer)) {
    found.push_back(name_in(outer));
  }
  EXPECT_EQ(found, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Patterns,
    ::testing::Values(
        pattern_case{"C:\\*.COM", 0x06, {"ONE.COM", "TWO.COM"}},
        pattern_case{"c:\\*.com", 0x06, {"ONE.COM", "TWO.COM"}},
        pattern_case{"C:\\*.*", 0x06, {"ONE.COM", "TWO.COM", "ONE.EXE", "HIDDEN.EXE"}},
        pattern_case{"C:\\*.*", 0x00, {"ONE.COM", "TWO.COM", "ONE.EXE"}},
        pattern_case{"C:\\*.*", 0x16, {"ONE.COM", "SUB", "TWO.COM", "ONE.EXE", "HIDDEN.EXE"}},
        pattern_case{"C:\\HIDDEN.EXE", 0x00, {}},
        pattern_case{"C:\\HIDDEN.EXE", 0x06, {"HIDDEN.EXE"}}, pattern_case{"C:\\SUB", 0x06, {}},
        pattern_case{"C:\\SUB\\*.*", 0x16, {".", "..", "A.COM", "B.COM"}},
        pattern_case{"C:\\SUB\\..\\SUB\\.\\?.COM", 0x06, {"A.COM", "B.COM"}},
        pattern_case{"C:/SUB/A.COM", 0x06, {"A.COM"}},
        pattern_case{"C:\\..\\..\\ONE.COM", 0x06, {"ONE.COM"}},
        pattern_case{"C:\\NOWHERE\\*.*", 0x16, {}}, pattern_case{"Q:\\*.*", 0x16, {}},
        pattern_case{"1:\\*.*", 0x16, {}}, pattern_case{"C:\\", 0x16, {}},
        pattern_case{"", 0x16, {}}));

TEST(DosNames, FcbFormAndValidity) {
  char fcb[11];
  to_fcb("*.COM", fcb);
  EXPECT_EQ(std::string(fcb, 11), "????????COM");
  to_fcb("foo.c*", fcb);
  EXPECT_EQ(std::string(fcb, 11), "FOO     C??");
  to_fcb("..", fcb);
  EXPECT_EQ(std::string(fcb, 11), "..         ");
  for (const char* name : {"FOO.COM", "A", "12345678.123", "$#!.~'`", "\x82T\xE9.COM"}) {
    EXPECT_TRUE(is_dos_name(name)) << name;
  }
  for (const char* name : {"", ".", "..", "123456789", "A.1234", "A.B.C", "A B", "A.", ".A", "A+B",
                           "A*", "A?", "a.com"}) {
    EXPECT_FALSE(is_dos_name(name)) << name;
  }
}

// A pattern that takes any base is matched on the extension alone; it must agree with
// expanding the whole name, whatever the name holds after its dot.
TEST(DosNames, AnyBaseMatchAgreesWithTheWholeExpansion) {
  const char* patterns[] = {"*.COM", "*.C?M", "*.*", "*.", "*.CO", "*.COMX"};
  const char* names[] = {"FOO.COM",  "foo.com",   "FOO.COMX", "FOO.CO",
                         "FOO.C*",   "FOO.*",     "FOO",      "FOO.",
                         ".",        "..",        "...",      "A.B.COM",
                         "A.CO.M",   "A.COM.EXE", "A.c m",    "LONGNAME12.COM",
                         "A.\x82OM", ""};
  for (const char* pattern : patterns) {
    char fcb[11];
    to_fcb(pattern, fcb);
    for (const char* name : names) {
      char expanded[11];
      to_fcb(name, expanded);
      EXPECT_EQ(fcb_match_name(fcb, name), fcb_match(fcb, expanded)) << pattern << " " << name;
    }
  }
}

}  // namespace
