// The whole run, from the title box to the exit, over fuzzed volumes on C: and D: with fuzzed
// arguments, output device and write failures.
//
// Every run must begin with the title box and end through the exit service with status 0, 255
// after the stack overflow message, or 1 after a write error it reported; a run must write the
// same bytes whether the stream is buffered or not.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/run.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_volume.h"
#include "platform/drive_table.h"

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

struct run_case {
  std::shared_ptr<const fuzz_volume> c;
  std::shared_ptr<const fuzz_volume> d;
  std::vector<std::string> arguments;
  std::size_t write_limit = SIZE_MAX;
  int write_error = ENOSPC;
  std::size_t stack_bytes = default_stack_bytes;
};

struct run_outcome {
  std::string output;
  int status = -1;
  std::string reported;
};

run_outcome run(const run_case& fuzz_case, bool character_device) {
  drive_table drives;
  drives.mount('C', make_fuzz_drive(fuzz_case.c));
  drives.mount('D', make_fuzz_drive(fuzz_case.d));
  drives.set_logged('C');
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

std::string read_argument(fuzz_input& input, const fuzz_volume& volume) {
  static const char* const switches[] = {"/S", "/N", "/s", "/n", "/X", "/", "/S/N", "", " "};
  switch (input.below(5)) {
    case 0:
      return switches[input.below(sizeof switches / sizeof switches[0])];
    case 1:
      return input.raw_text(40);
    case 2: {
      // Around the path buffer's size, and far beyond it.
      static const std::size_t lengths[] = {111, 112, 113, 114, 200, 4000};
      std::string text(lengths[input.below(6)], static_cast<char>(input.byte() | 1));
      return input.byte() & 1 ? "C:" + volume.path_to(0) + text : text;
    }
    default:
      return read_path(input, volume, 160);
  }
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const run_outcome& help_run() {
  static const run_outcome outcome = [] {
    run_case empty;
    fuzz_input nothing(nullptr, 0);
    empty.c = read_volume(nothing, 1);
    empty.d = empty.c;
    return run(empty, false);
  }();
  return outcome;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input(data, size);
  run_case fuzz_case;
  unsigned flags = input.byte();
  if (flags & 0x01) {
    fuzz_case.write_limit = input.word();
    static const int errors[] = {ENOSPC, EPIPE, EIO, EBADF};
    fuzz_case.write_error = errors[input.below(4)];
  }
  if (flags & 0x02) fuzz_case.stack_bytes = 1000 + 64 * static_cast<std::size_t>(input.byte());
  unsigned count = input.below(6);
  fuzz_case.c = read_volume(input, 96);
  fuzz_case.d = read_volume(input, 8);
  for (unsigned i = 0; i < count; ++i)
    fuzz_case.arguments.push_back(read_argument(input, *fuzz_case.c));

  run_outcome buffered = run(fuzz_case, false);
  check_outcome(fuzz_case, buffered);
  if (fuzz_case.write_limit == SIZE_MAX) {
    run_outcome unbuffered = run(fuzz_case, true);
    FUZZ_CHECK(unbuffered.status == buffered.status);
    FUZZ_CHECK(unbuffered.output == buffered.output);
  }
  return 0;
}
