// Standard output that cannot be written: a full device, a pipe whose reader has gone, a closed
// descriptor. The run must end with the write-error message and status 1, never hang and never
// pass a truncated listing off as a complete one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault_support.h"

namespace {

const std::vector<std::vector<std::string>> argument_cases = {
    {}, {"/N"}, {"NOSUCH"}, {"NOSUCH", "/N", "/S"}, {"C:\\*.*"}, {"a", "b", "c", "d"}};

TEST(FaultOutput, FullDeviceReportsNoSpaceWithStatusOne) {
  for (const auto& arguments : argument_cases) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    program_result result = run_with_stdout(arguments, full);
    close(full);
    EXPECT_EQ(result.err, "twinspot: write error: No space left on device\n");
    EXPECT_EQ(result.status, 1);
  }
}

// A reader that went away ends the run silently, as the pipe signal ends any Unix tool.
TEST(FaultOutput, PipeWithoutReaderEndsTheRunByThePipeSignal) {
  for (const auto& arguments : argument_cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    program_result result = run_with_stdout(arguments, ends[1], "", 20);
    close(ends[1]);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 128 + SIGPIPE);
  }
}

TEST(FaultOutput, ClosedDescriptorReportsTheWriteError) {
  for (const auto& arguments : argument_cases) {
    program_result result = run_with_stdout(arguments, -1);
    EXPECT_EQ(result.err, "twinspot: write error: Bad file descriptor\n");
    EXPECT_EQ(result.status, 1);
  }
}

// A reader that takes the first bytes of a long listing and goes away, as `head` does.
TEST(FaultOutput, ReaderLeavingMidwayEndsTheRunByThePipeSignal) {
  temp_dir tree;
  for (int i = 0; i < 1500; ++i) {
    tree.make_file("P" + std::to_string(i) + ".COM", "c");
    tree.make_file("P" + std::to_string(i) + ".EXE", "e");
  }
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the program must not hold the reading end itself
  std::string taken;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got > 0) taken.assign(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
  });
  program_result result = run_with_stdout({"/S"}, ends[1], tree.path(), 30);
  close(ends[1]);
  reader.join();
  EXPECT_EQ(taken.substr(0, 3), "\r\n\xC9");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 128 + SIGPIPE);
}

}  // namespace
