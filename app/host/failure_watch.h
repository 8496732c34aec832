// What the DOS program keeps to itself, said by the host: the watch stands between the program
// and the drive table, forwards every call unchanged, and notes each directory the program was
// asked to look at and could not read, and each entry it had to skip because its path does not
// fit the program's buffers. Each is one line on standard error, once per path and cause; any of
// them makes the run end with status 1.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/kernel/drive_table.h"

class failure_watch : public dos_file_services {
 public:
  explicit failure_watch(drive_table& drives) : drives_(drives) {}

  int find_first(dta_address area, const char* pattern, unsigned attributes) override;
  int find_next(dta_address area) override;
  int get_attributes(const char* path) override { return drives_.get_attributes(path); }
  void dta_switched(dta_address area) override { drives_.dta_switched(area); }

  /// The directory text the scan starts from, as the heading shows it: said at once when it
  /// does not fit the program's buffers, or leaves no room for its search patterns.
  void set_start(const std::string& text);
  /// Says `what` about the DOS path `path` (code page 437 as the program built it), once.
  void report(const std::string& path, const std::string& what);
  /// Says `line` (printable already), once.
  void say(const std::string& line);
  /// True once anything was reported.
  bool failed() const { return failed_; }

 private:
  struct live_search {
    dta_address area = nullptr;
    std::string directory;  // the directory text the program joined the pattern to
    bool descent = false;   // "*.*" with directories: the program enters what it delivers
  };

  void check_delivery(const live_search& search, dta_address area);
  void note_failure(const std::string& directory);

  drive_table& drives_;
  std::vector<live_search> searches_;
  std::string start_;
  std::set<std::string> said_;
  bool failed_ = false;
};

/// A DOS path as a line of standard error shows it: UTF-8, control bytes as "?".
std::string printable_path(const std::string& path);
