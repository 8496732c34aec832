#include "tests/harness/checked_run.h"

#include <cstring>

#include "tests/harness/in_process.h"
#include "tests/harness/invariant.h"

namespace {

std::string reported;
void record_report(const char* line) {
  reported += std::string(line) + "\n";
}

class fuzz_ports : public pc_ports {
 public:
  void out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t in(std::uint16_t) override { return 0; }
  std::uint32_t bios_ticks() override { return ticks_; }
  void wait_for_interrupt() override {
    ++ticks_;
    RUN_CHECK(++waits_ < 100);  // 200 ms are four ticks: the tone must not wait for ever
  }

 private:
  std::uint32_t ticks_ = 0xFFFFFFFEu;  // the counter wraps during the tone
  int waits_ = 0;
};

}  // namespace

run_outcome run_program(const run_case& fuzz_case, bool terminal) {
  drive_table drives;
  fuzz_case.mount(drives);
  captured_output output(terminal, fuzz_case.write_limit, fuzz_case.write_error);
  fuzz_ports ports;
  in_process_machine machine;
  machine.files = &drives;
  machine.output = &output;
  machine.ports = &ports;
  machine.report = record_report;
  machine.stack_bytes = fuzz_case.stack_bytes;
  reported.clear();
  run_outcome outcome;
  outcome.status = run_in_process(machine, fuzz_case.arguments);
  outcome.output = output.bytes();
  outcome.reported = reported;
  return outcome;
}

namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const run_outcome& help_run() {
  static const run_outcome outcome = [] {
    run_case empty;
    empty.mount = [](drive_table&) {};
    return run_program(empty, false);
  }();
  return outcome;
}

}  // namespace

void check_outcome(const run_case& fuzz_case, const run_outcome& outcome) {
  const std::string& help = help_run().output;
  const std::string title = help.substr(0, help.find("\xBC\r\n\r\n") + 5);
  const std::string& output = outcome.output;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n') RUN_CHECK(i > 0 && output[i - 1] == '\r');
  }
  if (outcome.status == 1) {
    RUN_CHECK(fuzz_case.write_limit != SIZE_MAX);
    RUN_CHECK(outcome.reported ==
              "twinspot: write error: " + std::string(strerror(fuzz_case.write_error)) + "\n");
    RUN_CHECK(output.size() <= fuzz_case.write_limit);
    return;
  }
  RUN_CHECK(outcome.reported.empty());
  RUN_CHECK(output.compare(0, title.size(), title) == 0);
  std::size_t count = fuzz_case.arguments.size();
  if (count == 0 || count > 3) {
    RUN_CHECK(outcome.status == 0);
    RUN_CHECK(output == help);
    return;
  }
  static const std::string overflow = "*** STACK OVERFLOW ***\r\n";
  if (outcome.status == 255) {
    RUN_CHECK(ends_with(output, overflow));
    RUN_CHECK(output.find(overflow) == output.size() - overflow.size());
    return;
  }
  RUN_CHECK(outcome.status == 0);
  RUN_CHECK(output.find(overflow) == std::string::npos);
  bool name_only = false;
  for (const std::string& argument : fuzz_case.arguments) {
    if (argument == "/N" || argument == "/n") name_only = true;
  }
  if (!name_only) RUN_CHECK(ends_with(output, "\b \b"));
}

void run_and_check(const run_case& fuzz_case) {
  run_outcome buffered = run_program(fuzz_case, false);
  check_outcome(fuzz_case, buffered);
  if (fuzz_case.write_limit == SIZE_MAX) {
    run_outcome on_terminal = run_program(fuzz_case, true);
    RUN_CHECK(on_terminal.status == buffered.status);
    RUN_CHECK(on_terminal.output == buffered.output);
  }
}

void run_and_check_scans(const std::function<std::unique_ptr<dos_drive>()>& open_drive) {
  run_case fuzz_case;
  fuzz_case.mount = [&open_drive](drive_table& drives) {
    drives.mount('D', open_drive());
    drives.set_logged('D');
  };
  for (const char* mode : {"/S", "/N"}) {
    fuzz_case.arguments = {"D:\\", "/S", mode};
    run_and_check(fuzz_case);
  }
}
