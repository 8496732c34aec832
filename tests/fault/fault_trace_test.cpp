// A traced run: every file the program opens is opened for reading only, it creates, removes,
// renames and changes nothing, and the tree and the image it scanned are byte for byte and
// time for time what they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fault_support.h"

namespace {

const char* const changing_calls =
    "creat,mkdir,mkdirat,unlink,unlinkat,rename,renameat,renameat2,rmdir,truncate,ftruncate,"
    "link,linkat,symlink,symlinkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,utimensat";

// The lines of a trace that open for writing or change the file system. Devices are left out:
// the speaker is a device written to, and so is a terminal.
std::vector<std::string> writing_calls(const std::string& trace) {
  std::vector<std::string> found;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    bool opens =
        line.find(" open(") != std::string::npos || line.find(" openat(") != std::string::npos;
    if (!opens) {
      if (line.find('(') != std::string::npos && line.find("+++") == std::string::npos &&
          line.find("---") == std::string::npos) {
        found.push_back(line);
      }
      continue;
    }
    if (line.find("\"/dev/") != std::string::npos) continue;
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"}) {
      if (line.find(flag) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

struct traced_run {
  std::string out;
  std::string trace;
  int status = -1;
};

traced_run run_traced(const temp_dir& work, const std::vector<std::string>& arguments) {
  std::string command =
      "cd " + shell_quoted(work.path()) +
      " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o trace.txt -e trace=" + "open,openat," +
      changing_calls + " " + shell_quoted(TWINSPOT_BINARY);
  for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
  command += " > " + shell_quoted(work.path() + ".out") + " 2>/dev/null";
  traced_run run;
  int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.trace = read_whole_file(work.path() + "/trace.txt");
  run.out = read_whole_file(work.path() + ".out");
  std::remove((work.path() + ".out").c_str());
  return run;
}

class FaultTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!run_shell("strace -qq -o /dev/null true 2>/dev/null")) {
      GTEST_SKIP() << "strace cannot trace here (no ptrace)";
    }
  }
};

TEST_F(FaultTrace, HostTreeIsOnlyRead) {
  temp_dir work;
  temp_dir tree;
  for (const char* directory : {"", "GAMES/", "GAMES/OLD/", "UTIL/"}) {
    tree.make_file(std::string(directory) + "P.COM", "com");
    tree.make_file(std::string(directory) + "P.EXE", "exe");
    tree.make_file(std::string(directory) + "README.TXT", "text");
  }
  std::string before = tree_digest(tree.path());
  traced_run run = run_traced(work, {"--mount", "E=" + tree.path(), "E:\\", "/S", "/N"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("E:\\GAMES\\OLD\\P.EXE\r\n"), std::string::npos);
  EXPECT_NE(run.trace.find("openat("), std::string::npos);
  EXPECT_EQ(writing_calls(run.trace), std::vector<std::string>{});
  EXPECT_EQ(tree_digest(tree.path()), before);
}

TEST_F(FaultTrace, ImageIsOnlyRead) {
  temp_dir work;
  std::string image = work.path() + "/disk.img";
  work.make_file("P.COM", "com");
  work.make_file("P.EXE", "exe");
  std::string tools = "cd " + shell_quoted(work.path()) + " && export MTOOLS_SKIP_CHECK=1 && ";
  ASSERT_TRUE(
      run_shell(tools + "mkfs.fat -C disk.img 1440 >/dev/null && mmd -i disk.img ::/SUB &&" +
                " mcopy -i disk.img P.COM P.EXE ::/ && mcopy -i disk.img P.COM P.EXE ::/SUB/"));
  std::string before = tree_digest(image);
  traced_run run = run_traced(work, {"--mount", "D=" + image, "D:\\", "/S", "/N"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("D:\\SUB\\P.EXE\r\n"), std::string::npos);
  EXPECT_NE(run.trace.find("disk.img\", O_RDONLY"), std::string::npos);
  EXPECT_EQ(writing_calls(run.trace), std::vector<std::string>{});
  EXPECT_EQ(tree_digest(image), before);
}

}  // namespace
