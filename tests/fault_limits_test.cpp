// End-to-end runs at the limits: trees deeper than the path buffers and deep enough to meet the
// stack account, and arguments of every odd length and byte.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fault_support.h"

namespace {

// 6 May 1994, 1:23 pm in the tests' time zone (UTC).
constexpr time_t pair_time = 768230580;

// P.COM and P.EXE (one byte each) in `relative` below the tree.
void make_twins(const temp_dir& tree, const std::string& relative) {
  std::string prefix = relative.empty() ? "" : relative + "/";
  for (const char* name : {"P.COM", "P.EXE"}) {
    std::string path = tree.make_file(prefix + name, "x");
    utimbuf times{pair_time, pair_time};
    utime(path.c_str(), &times);
  }
}

std::string repeat(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

program_result run_in(const temp_dir& tree, const std::vector<std::string>& arguments) {
  temp_dir out;
  program_options options;
  options.directory = tree.path();
  options.stdout_path = out.path() + "/stdout";
  program_result result = run_twinspot(arguments, options);
  std::ifstream stream(options.stdout_path, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return result;
}

// The pair in directory text `dir_text` (as the program prints it) in name-only mode.
std::string name_only_pair(const std::string& dir_text) {
  std::string prefix = dir_text.empty() ? "" : dir_text + "\\";
  return crlf(prefix + "P.COM\n" + prefix + "P.EXE\n\n");
}

// The pair in the current directory in full mode: a tick of the spinner, the two lines (path
// column 13 wide, size in 7, date, time), each ended by the emitter's two blanks, the separator.
const std::string full_mode_pair =
    "|\b"
    "P.COM        "
    "  "
    "      1"
    "  "
    " 5-06-94"
    " "
    " 1:23"
    " "
    "pm"
    "  \r\n"
    "P.EXE        "
    "  "
    "      1"
    "  "
    " 5-06-94"
    " "
    " 1:23"
    " "
    "pm"
    "  \r\n"
    " \r\n";

TEST(FaultLimits, TreeDeeperThanThePathBuffersListsWhatFits) {
  // Level k's text is k components of nine characters less one; from level 12 on, its COM
  // pattern no longer fits the 112 characters, and level 13's text would not fit at all.
  temp_dir tree;
  for (int level = 0; level <= 14; ++level) make_twins(tree, repeat("DDDDDDDD/", level));
  std::string expected = title_box_bytes() + heading_bytes("");
  for (int level = 0; level <= 11; ++level) {
    std::string dir_text = repeat("DDDDDDDD\\", level);
    if (!dir_text.empty()) dir_text.pop_back();
    expected += name_only_pair(dir_text);
  }
  program_result result = run_in(tree, {"/S", "/N"});
  EXPECT_EQ(result.out, expected);
  // Level 12 is entered but cannot be searched; level 13 cannot even be named.
  std::string level_12 = repeat("DDDDDDDD\\", 12);
  level_12.pop_back();
  EXPECT_EQ(result.err, "twinspot: " + level_12 + ": path too long, not scanned\n" +
                            "twinspot: " + level_12 + "\\DDDDDDDD: path too long, not scanned\n");
  EXPECT_EQ(result.status, 1);
}

TEST(FaultLimits, TreeDeepEnoughForTheStackAccountStopsAfterWhatTheStreamHeld) {
  temp_dir tree;
  tree.make_dir(repeat("A/", 56));
  make_twins(tree, "");
  program_result result = run_in(tree, {"/S", "/N"});
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("") + name_only_pair("") +
                            "*** STACK OVERFLOW ***\r\n");
  // Level 54 leaves no room for its search patterns; the account runs out on entering it.
  std::string level_54 = repeat("A\\", 54);
  level_54.pop_back();
  EXPECT_EQ(result.err, "twinspot: " + level_54 + ": path too long, not scanned\n");
  EXPECT_EQ(result.status, 255);

  // Through a pipe, the stream is buffered as well.
  program_options options;
  options.directory = tree.path();
  program_result piped = run_twinspot({"/S", "/N"}, options);
  EXPECT_EQ(piped.out, result.out);
  EXPECT_EQ(piped.status, 255);
}

TEST(FaultLimits, TreeWithinTheStackAccountFinishesNormally) {
  temp_dir tree;
  tree.make_dir(repeat("A/", 40));
  make_twins(tree, "");
  program_result result = run_in(tree, {"/S", "/N"});
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("") + name_only_pair(""));
  EXPECT_EQ(result.status, 0);
}

TEST(FaultLimits, ArgumentsAroundThePathBufferSize) {
  // Real directories whose relative paths are 106, 112 and 113 characters long, each holding a
  // pair: only the first leaves room for the pattern and the names.
  temp_dir tree;
  make_twins(tree, "");
  std::string at_106 = repeat("DDDDDDDD/", 11) + "DDDDDDD";
  std::string at_112 = repeat("DDDDDDDD/", 12) + "DDDD";
  std::string at_113 = repeat("DDDDDDDD/", 12) + "DDDDD";
  ASSERT_EQ(at_106.size(), 106u);
  ASSERT_EQ(at_112.size(), 112u);
  ASSERT_EQ(at_113.size(), 113u);
  for (const std::string& path : {at_106, at_112, at_113}) make_twins(tree, path);

  program_result listed = run_in(tree, {at_106, "/N"});
  EXPECT_EQ(listed.out, title_box_bytes() + heading_bytes(at_106) + name_only_pair(at_106));
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
  struct long_case {
    std::string path;
    std::string said;
  };
  for (const long_case& test :
       {long_case{at_112, "path too long, not scanned"}, long_case{at_113, "path too long"},
        long_case{std::string(4000, 'D'), "path too long"}}) {
    const std::string said = "twinspot: " + test.path + ": " + test.said + "\n";
    program_result result = run_in(tree, {test.path});
    EXPECT_EQ(result.out, title_box_bytes() + heading_bytes(test.path) + finish_bytes);
    EXPECT_EQ(result.err, said);
    EXPECT_EQ(result.status, 1);
    result = run_in(tree, {test.path, "/S", "/N"});
    EXPECT_EQ(result.out, title_box_bytes() + heading_bytes(test.path));
    EXPECT_EQ(result.err, said);
    EXPECT_EQ(result.status, 1);
  }
}

TEST(FaultLimits, EmptyArgumentsScanTheCurrentDirectory) {
  temp_dir tree;
  make_twins(tree, "");
  const std::string scan = title_box_bytes() + heading_bytes("") + full_mode_pair + finish_bytes;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{""}, {"", ""}, {"", "", ""}, {"", "/X"}}) {
    program_result result = run_in(tree, arguments);
    EXPECT_EQ(result.out, scan);
    EXPECT_EQ(result.status, 0);
  }
  program_result help = run_in(tree, {});
  program_result four = run_in(tree, {"", "", "", ""});
  EXPECT_EQ(four.out, help.out);
  EXPECT_EQ(four.status, 0);
}

TEST(FaultLimits, OddBytesAreAPathThatDoesNotExist) {
  // The current directory holds a pair, so a path taken for it would show.
  temp_dir tree;
  make_twins(tree, "");
  std::string controls;
  for (int c = 0x01; c <= 0x1F; ++c) controls += static_cast<char>(c);
  std::string high_low, high_high;
  for (int c = 0x80; c <= 0xBF; ++c) high_low += static_cast<char>(c);
  for (int c = 0xC0; c <= 0xFF; ++c) high_high += static_cast<char>(c);
  const std::vector<std::string> arguments = {
      controls,   high_low, high_high,      "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\xFF\xFE", "P\x80",  "C:\\\xC3\x28", "\t",   "\r",       "\n",           " ",
      "\x7F"};
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(testing::PrintToString(argument));
    const std::string said = "twinspot: " + shown_in_error(argument) + ": path not found\n";
    program_result result = run_in(tree, {argument});
    EXPECT_EQ(result.out, title_box_bytes() + heading_bytes(argument) + finish_bytes);
    EXPECT_EQ(result.err, said);
    EXPECT_EQ(result.status, 1);
    result = run_in(tree, {argument, "/S", "/N"});
    EXPECT_EQ(result.out, title_box_bytes() + heading_bytes(argument));
    EXPECT_EQ(result.err, said);
    EXPECT_EQ(result.status, 1);
  }
}

// Each byte that is no UTF-8 stands as "_" in the alias.
TEST(FaultLimits, HostNamesThatAreNotUtf8AreSeenUnderAliases) {
  temp_dir tree;
  for (const char* name : {"\xFF.COM", "\xFF.EXE", "\xC3\x28.COM", "\xC3\x28.EXE"}) {
    tree.make_file(name, "x");
  }
  tree.make_file("\xC3/P.COM", "x");
  tree.make_file("\xC3/P.EXE", "x");
  program_result result = run_in(tree, {"/S", "/N"});
  EXPECT_EQ(result.out,
            title_box_bytes() + heading_bytes("") +
                crlf("_(~1.COM\n_(~1.EXE\n_~1.COM\n_~1.EXE\n\n_~1\\P.COM\n_~1\\P.EXE\n\n"));
  EXPECT_EQ(result.status, 0);
}

}  // namespace
