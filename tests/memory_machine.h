// The tests' machine: drives held in memory with entries in an explicit order, a log of the
// calls the program makes, failures injected per path, captured output and a stack budget of
// the test's choosing. The program's run ends by unwinding back to run().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/dos_services.h"
#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

struct run_result {
  std::string output;
  int status = -1;
};

class memory_machine {
 public:
  memory_machine();
  ~memory_machine();

  /// Adds the directory at `path` ("C:\" for a root, "C:\UTIL" below it) with `entries` in the
  /// order searches deliver them. Ancestors not added yet are added empty.
  void add_directory(const std::string& path, std::vector<memory_entry> entries);
  /// Makes `path` the current directory of its drive ("C:\UTIL").
  void set_current(const std::string& path);
  /// A search for exactly this pattern, or an attribute query for exactly this path, fails.
  void fail_path(const std::string& path);
  /// Writes to standard output fail with `error` once `bytes` bytes have been written.
  void fail_writes_after(std::size_t bytes, int error);

  bool terminal = false;
  std::size_t stack_bytes = default_stack_bytes;

  /// Runs the program with `arguments`; the log and output start afresh.
  run_result run(const std::vector<std::string>& arguments);

  /// Every call received, one line each: "find_first #1 C:\UTIL\*.COM 06 -> 0".
  std::vector<std::string> log;
  /// Every write that reached the output device, in order.
  std::vector<std::string> writes;
  std::string reported;

  // Called by the double's parts.
  std::string area_name(dta_address area);
  int write_output(const char* bytes, std::size_t size);

 private:
  struct parts;
  std::unique_ptr<parts> parts_;
  std::map<std::string, std::vector<memory_entry>> directories_;
  std::map<char, std::string> current_;
  std::set<std::string> failing_;
  std::map<dta_address, int> area_names_;
  std::size_t write_limit_ = SIZE_MAX;
  int write_error_ = 0;
  std::size_t written_ = 0;

  friend class memory_files;
};
