// End-to-end runs at the limits: trees deeper than the path buffers and deep enough to meet the
// stack account, and arguments of every odd length and byte.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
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

// Runs the program in `directory` (empty: the test's own working directory), under the shell
// limit `ulimit` when one is given, with standard output in a file.
program_result run_in(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::string& ulimit = "") {
  temp_dir out;
  program_options options;
  options.directory = directory;
  options.ulimit = ulimit;
  options.stdout_path = out.path() + "/stdout";
  program_result result = run_twinspot(arguments, options);
  std::ifstream stream(options.stdout_path, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return result;
}

program_result run_in(const temp_dir& tree, const std::vector<std::string>& arguments,
                      const std::string& ulimit = "") {
  return run_in(tree.path(), arguments, ulimit);
}

// The pair BASE.COM and BASE.EXE in directory text `dir_text` (as the program prints it) in
// name-only mode.
std::string name_only_pair(const std::string& dir_text, const std::string& base = "P") {
  std::string prefix = dir_text.empty() ? "" : dir_text + "\\";
  return crlf(prefix + base + ".COM\n" + prefix + base + ".EXE\n\n");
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
  // Level 54 would leave no room for its search patterns, but the account runs out on entering
  // it, which is what ends the scan.
  EXPECT_EQ(result.err, "");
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
    // The ignored switch is said, and so the run is not taken for a clean one.
    EXPECT_EQ(result.status, arguments.back() == "/X" ? 1 : 0);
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

// --- The shell's limits. ---

TEST(FaultLimits, TheStackAccountAloneDecidesHowDeepAScanGoes) {
  // The start is charged 850 bytes (the program's entry and the first scan frame), each level
  // below it 737 (a scan frame and a descent frame): level 53 is the deepest that fits in 40000
  // bytes, and entering a directory at level 54 overflows. However small the shell makes the
  // process stack, that is where the scan stops.
  const std::string deepest = repeat("A/", 53);
  const std::string deepest_text = repeat("A\\", 53).substr(0, 105);
  temp_dir fits;
  make_twins(fits, "");
  make_twins(fits, deepest);
  temp_dir overflows;
  make_twins(overflows, "");
  make_twins(overflows, deepest);
  overflows.make_dir(deepest + "A");
  const std::string listed =
      title_box_bytes() + heading_bytes("") + name_only_pair("") + name_only_pair(deepest_text);
  for (const char* ulimit : {"-s 56", "-s 128", "-s unlimited"}) {
    SCOPED_TRACE(ulimit);
    program_result result = run_in(fits, {"/S", "/N"}, ulimit);
    EXPECT_EQ(result.out, listed);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    result = run_in(overflows, {"/S", "/N"}, ulimit);
    EXPECT_EQ(result.out, listed + "*** STACK OVERFLOW ***\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 255);
  }
}

TEST(FaultLimits, EightDescriptorsStillListEverything) {
  // Read-ahead workers each hold a directory open, and the walk holds the directory its path
  // was typed to: with eight descriptors the workers give way and the walk reads the rest.
  temp_dir tree;
  std::string expected = title_box_bytes() + heading_bytes("") + "\r\n";
  for (int i = 0; i < 30; ++i) {
    const std::string name =
        std::string("D") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
    for (const std::string& directory : {name, name + "/S", name + "/S/T"}) {
      make_twins(tree, directory);
      std::string text = directory;
      for (char& c : text) c = c == '/' ? '\\' : c;
      expected += name_only_pair(text);
    }
  }
  for (const char* ulimit : {"-n 8", "-n 1024"}) {
    SCOPED_TRACE(ulimit);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own to look at memory before it reports;
    // with eight it takes a sound object for a broken one.
    if (std::string(ulimit) == "-n 8") {
      std::cout << "[ SKIPPED  ] eight descriptors are too few for the sanitizers' runtime\n";
      continue;
    }
#endif
    program_result result = run_in(tree, {"/S", "/N"}, ulimit);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(FaultLimits, AFileSizeLimitIsAWriteError) {
  temp_dir tree;
  std::string expected = title_box_bytes() + heading_bytes("");
  for (int i = 0; i < 60; ++i) {
    std::string base = "P" + std::to_string(10 + i);
    tree.make_file(base + ".COM", "x");
    tree.make_file(base + ".EXE", "x");
    expected += crlf(base + ".COM\n" + base + ".EXE\n");
  }
  expected += "\r\n";
  ASSERT_GT(expected.size(), 1024u);
  // The shell counts the limit in blocks of 1024 bytes; the output goes out in blocks of 512,
  // so the file keeps every block up to the limit and nothing of the one that crossed it.
  for (const auto& [ulimit, kept] :
       {std::pair<std::string, std::size_t>{"-f 0", 0}, {"-f 1", 1024}}) {
    SCOPED_TRACE(ulimit);
    program_result result = run_in(tree, {"/N"}, ulimit);
    EXPECT_EQ(result.out, expected.substr(0, kept));
    EXPECT_EQ(result.err, "twinspot: write error: File too large\n");
    EXPECT_EQ(result.status, 1);
  }
}

// Empties the directory open at `fd`, reaching everything below it through descriptors, so that
// no path grows past PATH_MAX.
void empty_directory_at(int fd) {
  DIR* directory = fdopendir(dup(fd));
  if (directory == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  for (const std::string& name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    empty_directory_at(child);
    close(child);
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// A chain of directories in a temporary folder whose path is longer than PATH_MAX, made one
// mkdirat and openat at a time. The last one, D, holds P.COM, P.EXE and SUB with Q.COM and
// Q.EXE; the one above it R.COM and R.EXE.
class deep_chain {
 public:
  deep_chain() {
    top_fd_ = open(top_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(100, 'd');
    int fd = dup(top_fd_);
    for (std::size_t length = top_.path().size(); length <= PATH_MAX; length += name.size() + 1) {
      mkdirat(fd, name.c_str(), 0700);
      int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child < 0) break;
      close(fd);
      fd = child;
    }
    make_twins_at(fd, "R");
    mkdirat(fd, "D", 0700);
    int last = openat(fd, "D", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = last;
    mkdirat(fd, "SUB", 0700);
    int sub = openat(fd, "SUB", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    make_twins_at(fd, "P");
    make_twins_at(sub, "Q");
    close(sub);
    deepest_fd_ = fd;
  }
  ~deep_chain() {
    close(deepest_fd_);
    empty_directory_at(top_fd_);
    close(top_fd_);
  }
  deep_chain(const deep_chain&) = delete;
  deep_chain& operator=(const deep_chain&) = delete;

  /// Runs the program with the last directory of the chain as its working directory.
  program_result run(const std::vector<std::string>& arguments) const {
    int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0 || fchdir(deepest_fd_) != 0) return {};
    char* working = getcwd(nullptr, 0);
    bool too_long = working == nullptr || std::strlen(working) > PATH_MAX;
    std::free(working);
    program_result result = run_in("", arguments);
    if (fchdir(saved) != 0) std::abort();  // every later test would run in the wrong place
    close(saved);
    if (!too_long) result.status = -2;
    return result;
  }

 private:
  static void make_twins_at(int fd, const std::string& base) {
    for (const char* extension : {".COM", ".EXE"}) {
      close(openat(fd, (base + extension).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
  }

  temp_dir top_;
  int top_fd_ = -1;
  int deepest_fd_ = -1;
};

TEST(FaultLimits, AWorkingDirectoryDeeperThanPathMaxIsScanned) {
  deep_chain chain;
  const std::string box = title_box_bytes();
  struct deep_case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const deep_case cases[] = {
      {{"/N"}, box + heading_bytes("") + name_only_pair("")},
      {{"/S", "/N"}, box + heading_bytes("") + name_only_pair("") + name_only_pair("SUB", "Q")},
      {{"sub", "/N"}, box + heading_bytes("SUB") + name_only_pair("SUB", "Q")},
      {{"..", "/N"}, box + heading_bytes("..") + name_only_pair("..", "R")},
      {{"..\\..", "/N"}, box + heading_bytes("..\\..")},
      {{".\\SUB\\..\\..", "/N"},
       box + heading_bytes(".\\SUB\\..\\..") + name_only_pair(".\\SUB\\..\\..", "R")},
  };
  for (const deep_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    program_result result = chain.run(c.arguments);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
