// The services themselves: path joining at the buffer's edge, the stream's buffering and text
// mode, write errors, and the tone's range.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "scan/scan.h"
#include "tests/memory_machine.h"
#include "tests/run_program.h"

namespace {

TEST(MakePath, JoinsWithOneSeparator) {
  char path[path_size];
  struct {
    const char* directory;
    const char* name;
    const char* joined;
  } cases[] = {{"", "*.COM", "*.COM"},
               {"D:", "*.COM", "D:*.COM"},
               {"C:\\", "X", "C:\\X"},
               {"C:\\DOS", "X", "C:\\DOS\\X"},
               {"A/", "X", "A/X"},
               {"SUB", "FOO.COM", "SUB\\FOO.COM"},
               // Names of every length a join copies: none, short, 8.3 in full, longer.
               {"D", "", "D\\"},
               {"C:", "ABC", "C:ABC"},
               {"C:\\GAMES", "ABCDEFGH.COM", "C:\\GAMES\\ABCDEFGH.COM"},
               {"X", "A LONGER NAME.TEXT", "X\\A LONGER NAME.TEXT"}};
  for (const auto& c : cases) {
    ASSERT_EQ(make_path(path, c.directory, c.name), 0);
    EXPECT_STREQ(path, c.joined);
  }
}

TEST(MakePath, RefusesWhatDoesNotFitAndLeavesTheBufferAlone) {
  char path[path_size] = "untouched";
  std::string directory(106, 'D');
  EXPECT_EQ(make_path(path, directory.c_str(), "*.COM"), 0);  // 112 characters
  EXPECT_EQ(std::strlen(path), 112u);
  std::strcpy(path, "untouched");
  EXPECT_EQ(make_path(path, directory.c_str(), "*.COMX"), -1);  // 113
  EXPECT_STREQ(path, "untouched");
}

TEST(SameText, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(same_text("/s", "/S"));
  EXPECT_TRUE(same_text("\n", "\n"));
  EXPECT_FALSE(same_text(" \n", "\n"));
  EXPECT_FALSE(same_text("\x82", "\x90"));
  EXPECT_FALSE(same_text("/S", "/SX"));
}

// A directory whose text is `length` characters long, holding X.COM/X.EXE and LONG.COM/LONG.EXE.
run_result run_at_length(std::size_t length) {
  std::string path = "C:\\";
  while (path.size() + 9 <= length) path += "AAAAAAAA\\";
  path += std::string(length - path.size(), 'B');
  memory_machine machine;
  machine.add_directory(path, {file("X.COM"), file("X.EXE"), file("LONG.COM"), file("LONG.EXE")});
  return machine.run({path, "/N"});
}

TEST(PathLimits, PathsThatDoNotFitAreSkipped) {
  std::string at_edge = run_at_length(106).output;
  // X.COM joins to exactly 112 characters; LONG.COM would need 115 and is skipped.
  EXPECT_NE(at_edge.find("\\X.COM\r\n"), std::string::npos);
  EXPECT_EQ(at_edge.find("LONG"), std::string::npos);
  // From 107 characters on even the search pattern does not fit: nothing is listed.
  std::string past_edge = run_at_length(107).output;
  EXPECT_EQ(past_edge.substr(past_edge.size() - 5), ":\r\n\r\n");
}

TEST(PathLimits, OverlongArgumentIsAPathThatDoesNotExist) {
  for (std::size_t length : {112u, 113u, 4000u}) {
    memory_machine machine;
    machine.add_directory("C:\\", {file("X.COM"), file("X.EXE")});
    std::string argument(length, 'x');
    run_result result = machine.run({argument});
    EXPECT_EQ(result.output,
              title_box_bytes() + heading_bytes(std::string(length, 'X')) + finish_bytes);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(Stream, FileOutputGoesOutIn512ByteBlocks) {
  memory_machine machine;
  machine.add_directory("C:\\", {});
  run_result result = machine.run({});
  ASSERT_GT(machine.writes.size(), 2u);
  for (std::size_t i = 0; i + 1 < machine.writes.size(); ++i) {
    EXPECT_EQ(machine.writes[i].size(), 512u);
  }
  EXPECT_GT(result.output.size(), 1024u);
}

TEST(Stream, WriteErrorEndsTheRunWithStatusOne) {
  for (bool console : {false, true}) {
    memory_machine machine;
    machine.terminal = console;
    machine.add_directory("C:\\", {});
    machine.fail_writes_after(600, ENOSPC);
    run_result result = machine.run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(machine.reported, "twinspot: write error: No space left on device\n");
    // The file's stream fails on its second block; the console on the first text past the limit.
    if (console) {
      EXPECT_LE(result.output.size(), 600u);
    } else {
      EXPECT_EQ(result.output.size(), 512u);
    }
  }
}

TEST(Tone, OutOfRangeFrequencyTouchesNoPort) {
  memory_machine machine;
  machine.add_directory("C:\\", {});
  machine.run({"/N"});
  for (int frequency : {36, 32768, -5}) {
    machine.log.clear();
    EXPECT_EQ(sound_tone(frequency, 200), 395);
    EXPECT_TRUE(machine.log.empty());
  }
  EXPECT_EQ(sound_tone(37, 0), 0);
  EXPECT_EQ(std::count(machine.log.begin(), machine.log.end(), "tick"), 0);
}

}  // namespace
