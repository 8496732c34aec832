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

struct memory_entry {
  std::string name;
  std::uint8_t attribute = attribute_archive;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint64_t size = 0;
};

constexpr std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t dos_time(int hour, int minute, int second = 0) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

/// A file dated 6 May 1994, 1:23 pm unless said otherwise.
memory_entry file(const std::string& name, std::uint64_t size = 100,
                  std::uint16_t date = dos_date(1994, 5, 6), std::uint16_t time = dos_time(13, 23));
memory_entry directory(const std::string& name, std::uint8_t extra_attributes = 0);
/// The "." and ".." entries a subdirectory starts with.
std::vector<memory_entry> dots();
std::vector<memory_entry> operator+(std::vector<memory_entry> a,
                                    const std::vector<memory_entry>& b);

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
