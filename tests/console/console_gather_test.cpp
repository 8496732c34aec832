// A terminal's output is gathered, but never held over a wait: what the program wrote is on the
// screen before a directory is read and before the tone's wait, and the bytes are those a file
// receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/drive_table.h"
#include "tests/harness/in_process.h"
#include "tests/harness/memory_drive.h"
#include "tests/run_program.h"

namespace {

// The root holds D1 (a pair) and D2 (empty).
std::unique_ptr<memory_drive> tree_drive() {
  auto drive = std::make_unique<memory_drive>();
  drive->add_directory("\\", {directory("D1"), directory("D2")});
  drive->add_directory("\\D1", dots() + std::vector<memory_entry>{file("A.COM"), file("A.EXE")});
  drive->add_directory("\\D2", dots());
  return drive;
}

// The tone's clock: the screen at its first wait.
class watching_ports : public pc_ports {
 public:
  explicit watching_ports(const captured_output& screen) : screen_(screen) {}
  void out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t in(std::uint16_t) override { return 0; }
  std::uint32_t bios_ticks() override { return ticks_; }
  void wait_for_interrupt() override {
    if (ticks_++ == 0) at_first_wait = screen_.bytes();
  }
  std::string at_first_wait;

 private:
  const captured_output& screen_;
  std::uint32_t ticks_ = 0;
};

struct gathered_run {
  std::string output;
  std::vector<std::pair<std::string, std::string>> reads;
  std::string at_tone;
};

gathered_run run_on(bool terminal) {
  captured_output output(terminal);
  // Each read notes what the screen showed by then.
  std::vector<std::pair<std::string, std::string>> reads;
  auto drive = tree_drive();
  drive->on_open = [&](const std::string& path) {
    reads.emplace_back(path, output.bytes());
    return open_answer{};
  };
  drive_table drives;
  drives.mount('C', std::move(drive));
  drives.set_logged('C');
  watching_ports ports(output);
  in_process_machine machine;
  machine.files = &drives;
  machine.output = &output;
  machine.ports = &ports;
  EXPECT_EQ(run_in_process(machine, {"C:\\", "/S"}), 0);
  return {output.bytes(), reads, ports.at_first_wait};
}

TEST(TerminalStream, WritesWhatTheProgramWroteBeforeEachDirectoryReadAndTheTone) {
  gathered_run run = run_on(true);
  EXPECT_EQ(run.output, run_on(false).output);
  ASSERT_EQ(run.reads.size(), 3u);
  const std::string headings = title_box_bytes() + heading_bytes("C:\\");
  EXPECT_EQ(run.reads[0].first, "\\");
  EXPECT_EQ(run.reads[0].second, headings);
  // D1's tick and the separator before its group are on the screen while D1 is read.
  EXPECT_EQ(run.reads[1].first, "\\D1");
  EXPECT_EQ(run.reads[1].second, headings + "|\b \r\n");
  // D2's tick, the seventh, is the last thing shown before D2 is read; its two dot entries
  // tick after it, then the run's closing erase.
  EXPECT_EQ(run.reads[2].first, "\\D2");
  EXPECT_EQ(run.reads[2].second + "\\\b|\b" + finish_bytes, run.output);
  EXPECT_EQ(run.reads[2].second.substr(run.reads[2].second.size() - 2), "-\b");
  EXPECT_EQ(run.at_tone, run.output);
}

}  // namespace
