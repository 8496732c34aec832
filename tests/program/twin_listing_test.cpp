// The twin search of one directory and its listing, in full and name-only mode.
#include <gtest/gtest.h>

#include "tests/memory_machine.h"
#include "tests/run_program.h"

namespace {

// The full-mode line of C:\UTIL\NAME.
std::string line(const char* name, const char* size, const char* date, const char* time) {
  return listed_row(std::string("C:\\UTIL\\") + name, 20, size, date, time);
}

// Runs the program on C:\UTIL holding `entries` and returns what follows the headings.
std::string listing_of(const std::vector<memory_entry>& entries,
                       const std::vector<std::string>& switches = {}) {
  memory_machine machine;
  machine.add_directory("C:\\", {directory("UTIL")});
  machine.add_directory("C:\\UTIL", dots() + entries);
  std::vector<std::string> arguments = {"C:\\UTIL"};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  run_result result = machine.run(arguments);
  EXPECT_EQ(result.status, 0);
  return after_headings(result.output, "C:\\UTIL");
}

TEST(TwinListing, FullModeListsComThenExeWithTheSpinnerAndTheEmittersBlanks) {
  // The COM line starts on the spinner's character; each line ends in two blanks; the group is
  // closed by a line holding one blank.
  EXPECT_EQ(listing_of({file("FOO.COM", 4096),
                        file("FOO.EXE", 20480, dos_date(1995, 12, 31), dos_time(9, 5))}),
            "|\b" + listed_row("C:\\UTIL\\FOO.COM", 20, "   4096", " 5-06-94", " 1:23 pm") +
                listed_row("C:\\UTIL\\FOO.EXE", 20, "  20480", "12-31-95", " 9:05 am") +
                " \r\n\b \b");
}

TEST(TwinListing, NameOnlyModeListsBarePaths) {
  EXPECT_EQ(listing_of({file("FOO.COM"), file("FOO.EXE")}, {"/N"}),
            "C:\\UTIL\\FOO.COM\r\nC:\\UTIL\\FOO.EXE\r\n\r\n");
}

struct listing_case {
  const char* name;
  std::vector<memory_entry> entries;
  std::string full;
  std::string names;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const listing_case& c, std::ostream* out) {
  *out << c.name;
}

class OneDirectory : public ::testing::TestWithParam<listing_case> {};

TEST_P(OneDirectory, FullAndNameOnly) {
  EXPECT_EQ(listing_of(GetParam().entries), GetParam().full);
  EXPECT_EQ(listing_of(GetParam().entries, {"/N"}), GetParam().names);
}

memory_entry at(const char* name, int hour, int minute, int year = 1994) {
  return file(name, 7, dos_date(year, 1, 2), dos_time(hour, minute, 59));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneDirectory,
    ::testing::Values(
        listing_case{"ComWithoutTwin", {file("BAR.COM")}, "|\b \r\n\b \b", "\r\n"},
        listing_case{"NoComFile", {file("BAR.EXE"), file("README.TXT")}, "\b \b", ""},
        listing_case{"HalfPastMidnight",
                     {at("A.COM", 0, 30), at("A.EXE", 12, 5)},
                     "|\b" + line("A.COM", "      7", " 1-02-94", " 0:30 am") +
                         line("A.EXE", "      7", " 1-02-94", "12:05 pm") + " \r\n\b \b",
                     "C:\\UTIL\\A.COM\r\nC:\\UTIL\\A.EXE\r\n\r\n"},
        listing_case{"OnePmAndYears",
                     {at("A.COM", 13, 0, 1980), at("A.EXE", 23, 59, 2001)},
                     "|\b" + line("A.COM", "      7", " 1-02-80", " 1:00 pm") +
                         line("A.EXE", "      7", " 1-02-101", "11:59 pm") + " \r\n\b \b",
                     "C:\\UTIL\\A.COM\r\nC:\\UTIL\\A.EXE\r\n\r\n"},
        listing_case{"EightDigitAndHugeSizes",
                     {file("BIG.COM", 12345678), file("BIG.EXE", 5368709120ull)},
                     "|\b" + line("BIG.COM", "12345678", " 5-06-94", " 1:23 pm") +
                         line("BIG.EXE", "5368709120", " 5-06-94", " 1:23 pm") + " \r\n\b \b",
                     "C:\\UTIL\\BIG.COM\r\nC:\\UTIL\\BIG.EXE\r\n\r\n"},
        listing_case{
            "HiddenAndSystemExeCount",
            {file("H.COM"), {"H.EXE", 0x22, 0, 0, 1}, file("S.COM"), {"S.EXE", 0x25, 0, 0, 2}},
            "|\b" + line("H.COM", "    100", " 5-06-94", " 1:23 pm") +
                line("H.EXE", "      1", " 0-00-80", " 0:00 am") + "/\b" +
                line("S.COM", "    100", " 5-06-94", " 1:23 pm") +
                line("S.EXE", "      2", " 0-00-80", " 0:00 am") + " \r\n\b \b",
            "C:\\UTIL\\H.COM\r\nC:\\UTIL\\H.EXE\r\nC:\\UTIL\\S.COM\r\nC:\\UTIL\\S.EXE\r\n\r\n"},
        listing_case{"DirectoryNamedExeIsNoTwin",
                     {file("FOO.COM"), directory("FOO.EXE")},
                     "|\b \r\n\b \b",
                     "\r\n"},
        listing_case{"HiddenComIsFound",
                     {{"HID.COM", 0x23, 0, 0, 3}, file("HID.EXE")},
                     "|\b" + line("HID.COM", "      3", " 0-00-80", " 0:00 am") +
                         line("HID.EXE", "    100", " 5-06-94", " 1:23 pm") + " \r\n\b \b",
                     "C:\\UTIL\\HID.COM\r\nC:\\UTIL\\HID.EXE\r\n\r\n"},
        listing_case{"FiveTicksWrapTheSpinner",
                     {file("A.COM"), file("B.COM"), file("C.COM"), file("D.COM"), file("E.COM")},
                     "|\b/\b-\b\\\b|\b \r\n\b \b",
                     "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Path columns are the directory text's length plus 13 wide.
struct width_case {
  std::string argument;
  std::string directory;
  std::string path;
  std::size_t width;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const width_case& c, std::ostream* out) {
  *out << "width" << c.width;
}

class PathColumn : public ::testing::TestWithParam<width_case> {};

TEST_P(PathColumn, IsDirectoryLengthPlusThirteen) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("C.COM"), file("C.EXE")});
  machine.add_directory("D:\\", {file("D.COM"), file("D.EXE")});
  std::string expected =
      listed_row(GetParam().path, GetParam().width, "    100", " 5-06-94", " 1:23 pm");
  std::string output = machine.run({GetParam().argument}).output;
  std::string prefix = title_box_bytes() + heading_bytes(GetParam().directory) + "|\b";
  ASSERT_EQ(output.substr(0, prefix.size()), prefix);
  EXPECT_EQ(output.substr(prefix.size(), expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathColumn,
                         ::testing::Values(width_case{"/X", "", "C.COM", 13},
                                           width_case{"d:", "D:", "D:D.COM", 15},
                                           width_case{"c:\\", "C:\\", "C:\\C.COM", 16}));

TEST(TwinListing, ProbeRunsInTheSecondAreaAndTheComSearchResumes) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("A.COM"), file("A.EXE"), file("B.COM")});
  machine.run({"C:\\", "/N"});
  std::vector<std::string> scan(machine.log.begin(), machine.log.begin() + 11);
  EXPECT_EQ(scan, (std::vector<std::string>{"set_dta #1", "find_first #1 C:\\*.COM 06 -> 0",
                                            "set_dta #2", "find_first #2 C:\\A.EXE 06 -> 0",
                                            "set_dta #1", "find_next #1 -> 0", "set_dta #2",
                                            "find_first #2 C:\\B.EXE 06 -> -1", "set_dta #1",
                                            "find_next #1 -> -1", "set_dta #0"}));
}

TEST(TwinListing, FailingSearchesWriteNothing) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("A.COM"), file("A.EXE")});
  machine.fail_path("C:\\A.EXE");
  EXPECT_EQ(machine.run({"C:\\", "/N"}).output, title_box_bytes() + heading_bytes("C:\\") + "\r\n");
  machine.fail_path("C:\\*.COM");
  EXPECT_EQ(machine.run({"C:\\", "/N"}).output, title_box_bytes() + heading_bytes("C:\\"));
}

}  // namespace
