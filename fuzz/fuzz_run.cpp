#include "fuzz/fuzz_run.h"

#include <cstring>

#include "app/run.h"
#include "fuzz/fuzz_input.h"

namespace {

struct run_exit {
  int status;
};

void throw_exit(int status) {
  throw run_exit{status};
}

std::string reported;
void record_report(const char* line) {
  reported += std::string(line) + "\n";
}

class fuzz_output : public output_device {
 public:
  fuzz_output(bool character_device, std::size_t limit, int error)
      : character_device_(character_device), limit_(limit), error_(error) {}

  int write(const char* bytes, std::size_t size) override {
    if (bytes_.size() + size > limit_) return error_;
    bytes_.append(bytes, size);
    return 0;
  }
  bool is_character_device() override { return character_device_; }
  const std::string& bytes() const { return bytes_; }

 private:
  bool character_device_;
  std::size_t limit_;
  int error_;
  std::string bytes_;
};

class fuzz_ports : public pc_ports {
 public:
  void out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t in(std::uint16_t) override { return 0; }
  std::uint32_t bios_ticks() override { return ticks_; }
  void wait_for_interrupt() override {
    ++ticks_;
    FUZZ_CHECK(++waits_ < 100);  // 200 ms are four ticks: the tone must not wait for ever
  }

 private:
  std::uint32_t ticks_ = 0xFFFFFFFEu;  // the counter wraps during the tone
  int waits_ = 0;
};

}  // namespace

run_outcome run_program(const run_case& fuzz_case, bool character_device) {
  drive_table drives;
  fuzz_case.mount(drives);
  fuzz_output output(character_device, fuzz_case.write_limit, fuzz_case.write_error);
  fuzz_ports ports;
  dos_machine machine;
  machine.files = &drives;
  machine.output = &output;
  machine.ports = &ports;
  machine.terminate = throw_exit;
  machine.report = record_report;
  machine.stack_bytes = fuzz_case.stack_bytes;
  install_machine(machine);
  reported.clear();

  std::vector<std::string> copies = fuzz_case.arguments;
  std::vector<char*> pointers;
  for (auto& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);
  run_outcome outcome;
  try {
    twinspot_main(static_cast<int>(copies.size()), pointers.data());
  } catch (const run_exit& exit) {
    outcome.status = exit.status;
  }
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
    if (output[i] == '\n') FUZZ_CHECK(i > 0 && output[i - 1] == '\r');
  }
  if (outcome.status == 1) {
    FUZZ_CHECK(fuzz_case.write_limit != SIZE_MAX);
    FUZZ_CHECK(outcome.reported ==
               "twinspot: write error: " + std::string(strerror(fuzz_case.write_error)) + "\n");
    FUZZ_CHECK(output.size() <= fuzz_case.write_limit);
    return;
  }
  FUZZ_CHECK(outcome.reported.empty());
  FUZZ_CHECK(output.compare(0, title.size(), title) == 0);
  std::size_t count = fuzz_case.arguments.size();
  if (count == 0 || count > 3) {
    FUZZ_CHECK(outcome.status == 0);
    FUZZ_CHECK(output == help);
    return;
  }
  static const std::string overflow = "*** STACK OVERFLOW ***\r\n";
  if (outcome.status == 255) {
    FUZZ_CHECK(ends_with(output, overflow));
    FUZZ_CHECK(output.find(overflow) == output.size() - overflow.size());
    return;
  }
  FUZZ_CHECK(outcome.status == 0);
  FUZZ_CHECK(output.find(overflow) == std::string::npos);
  bool name_only = false;
  for (const std::string& argument : fuzz_case.arguments) {
    if (argument == "/N" || argument == "/n") name_only = true;
  }
  if (!name_only) FUZZ_CHECK(ends_with(output, "\b \b"));
}

void run_and_check(const run_case& fuzz_case) {
  run_outcome buffered = run_program(fuzz_case, false);
  check_outcome(fuzz_case, buffered);
  if (fuzz_case.write_limit == SIZE_MAX) {
    run_outcome unbuffered = run_program(fuzz_case, true);
    FUZZ_CHECK(unbuffered.status == buffered.status);
    FUZZ_CHECK(unbuffered.output == buffered.output);
  }
}
