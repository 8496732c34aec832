// A drive that knows its names clean has their index built from their bytes and the checks of
// each name skipped. Every lookup, delivery rule and mark must come out as for the same names
// checked one by one, and a repeated name must leave the listing to those checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/delivery_marks.h"
#include "platform/kernel/dos_drive.h"

namespace {

void fill(dos_listing& listing, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    dos_entry entry{};
    std::memcpy(entry.name, name.data(), name.size());
    entry.attribute = name[0] == '.' || name.find('.') == std::string::npos ? 0x10 : 0x20;
    listing.entries.push_back(entry);
  }
}

// Names as a FAT directory holds them: the dots, 8.3 names of every length, bytes of the high
// half that upper-casing keeps, and a thousand that differ in one place only.
std::vector<std::string> clean_names() {
  std::vector<std::string> names = {".",       "..",           "FOO.COM",      "FOO.EXE",
                                    "FOO",     "A.B",          "12345678.123", "X",
                                    "Z~1.TXT", "\x80\x9A.COM", "#$%&.!",       "E.C"};
  for (int i = 0; i < 1000; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "FILE%04d.%s", i, i % 2 == 0 ? "COM" : "EXE");
    names.push_back(name);
  }
  return names;
}

// Each name, as typed in lower case, cut or lengthened, and names no entry holds.
std::vector<std::string> lookups(const std::vector<std::string>& names) {
  std::vector<std::string> typed = {"",
                                    "foo.com",
                                    "Foo.Exe",
                                    "FOO.BAR",
                                    "FOO.COMX",
                                    "FOO.CO",
                                    "a.b",
                                    "123456789.123",
                                    "x",
                                    "e.c",
                                    "file0999.exe",
                                    "FILE1000.COM",
                                    "\x81\x9A.COM"};
  typed.insert(typed.end(), names.begin(), names.end());
  return typed;
}

void expect_same_answers(const dos_listing& checked, const dos_listing& known,
                         const std::vector<std::string>& typed) {
  for (const std::string& name : typed) {
    EXPECT_EQ(find_entry(known, name.c_str()), find_entry(checked, name.c_str())) << name;
    EXPECT_EQ(find_named(known, name.c_str()), find_named(checked, name.c_str())) << name;
    EXPECT_EQ(find_entry(known, name.c_str(), 3), find_entry(checked, name.c_str(), 3)) << name;
  }
  for (std::size_t i = 0; i < checked.entries.size(); ++i) {
    EXPECT_EQ(is_deliverable(known, i, true), is_deliverable(checked, i, true)) << i;
    EXPECT_EQ(is_deliverable(known, i, false), is_deliverable(checked, i, false)) << i;
    EXPECT_EQ(is_nameable(known, i), is_nameable(checked, i)) << i;
  }
  EXPECT_EQ(make_delivery_marks(known)->marks, make_delivery_marks(checked)->marks);
}

TEST(CleanNames, LookupsRulesAndMarksAreThoseOfTheNamesCheckedOneByOne) {
  const std::vector<std::string> names = clean_names();
  dos_listing checked;
  dos_listing known;
  fill(checked, names);
  fill(known, names);
  ASSERT_TRUE(index_clean_names(known));
  EXPECT_TRUE(known.names_clean);
  EXPECT_TRUE(has_settled_names(known));
  EXPECT_TRUE(has_distinct_names(known));
  expect_same_answers(checked, known, lookups(names));
}

TEST(CleanNames, ARepeatedNameLeavesTheListingToTheChecks) {
  std::vector<std::string> names = clean_names();
  names.push_back("FOO.EXE");
  names.push_back("FILE0500.COM");
  dos_listing checked;
  dos_listing known;
  fill(checked, names);
  fill(known, names);
  EXPECT_FALSE(index_clean_names(known));
  EXPECT_FALSE(known.names_clean);
  EXPECT_FALSE(has_settled_names(known));
  EXPECT_FALSE(has_distinct_names(known));
  // Each name reaches its first entry; a search from past it finds the repeat.
  EXPECT_EQ(find_entry(known, "FOO.EXE"), 3);
  EXPECT_EQ(find_entry(known, "FOO.EXE", 4), static_cast<long>(names.size()) - 2);
  expect_same_answers(checked, known, lookups(names));
}

}  // namespace
