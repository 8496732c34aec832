// What the DOS program keeps to itself, said by the host: the watch stands between the program
// and the drive table, forwards every call unchanged, and notes each directory the program was
// asked to look at and could not read, and each entry it had to skip because its path does not
// fit the program's buffers. Each is one line on standard error, once per path and cause; any of
// them makes the run end with status 1.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/drive_table.h"

/// A pair the program lists: during its search of "DIR\*.COM", the twin probe for the entry it
/// just delivered found "DIR\NAME.EXE". The records lie in the two searches' transfer areas.
struct twin_pair {
  std::string directory;  // the directory text the program scanned, as it built it
  std::string com_path;   // the paths as the listing shows them
  std::string exe_path;
  const std::uint8_t* com_area;
  const std::uint8_t* exe_area;
  find_record com_record;  // the areas' records, sizes and dates read
  find_record exe_record;
};

class pair_observer {
 public:
  virtual ~pair_observer() = default;
  /// Called once a pair, at the probe that finds the twin, in the order the program lists them.
  virtual void pair_found(const twin_pair& pair) = 0;
};

class failure_watch : public dos_file_services {
 public:
  explicit failure_watch(drive_table& drives) : drives_(drives) {}

  int find_first(dta_address area, const char* pattern, unsigned attributes) override;
  int find_next(dta_address area) override;
  int get_attributes(const char* path) override { return drives_.get_attributes(path); }
  int get_details(const char* path, find_record& record) override;
  void dta_switched(dta_address area) override { drives_.dta_switched(area); }

  /// The directory text the scan starts from, as the heading shows it: said at once when it
  /// does not fit the program's buffers, or leaves no room for its search patterns.
  void set_start(const std::string& text);
  /// Says `what` about the DOS path `path` (code page 437 as the program built it), once.
  void report(const std::string& path, const std::string& what);
  /// Says `line` (printable already), once.
  void say(const std::string& line);
  /// Says what waits to be said because the program went on past it (the run is ending).
  void flush_pending();
  /// True once anything was reported.
  bool failed() const { return failed_; }
  /// Tells `observer` (when not nullptr) of every pair from now on.
  void set_pair_observer(pair_observer* observer) { observer_ = observer; }

 private:
  struct live_search {
    dta_address area = nullptr;
    std::string directory;    // the directory text the program joined the pattern to
    bool descent = false;     // "*.*" with directories: the program enters what it delivers
    bool com_search = false;  // "*.COM": the program probes each entry for its twin
    std::string prefix;       // the pattern up to its name
  };

  void check_delivery(const live_search& search, dta_address area);
  void note_failure(const std::string& directory);
  void check_probe(dta_address area, const char* pattern);

  drive_table& drives_;
  std::vector<live_search> searches_;
  std::string start_;
  std::string pending_;  // a subdirectory the program cannot search, said once it is past it
  std::set<std::string> said_;
  bool failed_ = false;
  pair_observer* observer_ = nullptr;
};

/// A DOS path as a line of standard error shows it: UTF-8, control bytes as "?".
std::string printable_path(const std::string& path);
