// The whole DOS program run inside the test or fuzz process, on a machine the caller puts
// together: its files, its output device and its ports. The program's exit unwinds back to the
// caller instead of ending the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_machine.h"

struct in_process_machine {
  dos_file_services* files = nullptr;
  output_device* output = nullptr;
  pc_ports* ports = nullptr;
  report_function report = nullptr;
  std::size_t stack_bytes = default_stack_bytes;
  std::function<void()> installed;  // called once the machine is in place, before the run
};

/// Installs `machine`, runs the program with `arguments` and returns the status it exited with.
int run_in_process(const in_process_machine& machine, const std::vector<std::string>& arguments);

/// Standard output kept in memory: every byte written, until an optional limit beyond which
/// writes fail with `error`.
class captured_output : public output_device {
 public:
  explicit captured_output(bool terminal = false, std::size_t limit = SIZE_MAX, int error = 0)
      : terminal_(terminal), limit_(limit), error_(error) {}

  int write(const char* bytes, std::size_t size) override;
  bool is_terminal() override { return terminal_; }
  const std::string& bytes() const { return bytes_; }

 private:
  bool terminal_;
  std::size_t limit_;
  int error_;
  std::string bytes_;
};
