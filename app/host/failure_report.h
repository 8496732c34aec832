// What the DOS program keeps to itself, said by the host: listening to the service watch, the
// report notes each directory the program was asked to look at and could not read, and each
// entry it had to skip because its path does not fit the program's buffers. Each is one line on
// standard error, once per path and cause; any of them makes the run end with status 1.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/host/service_watch.h"

class failure_report : public service_listener {
 public:
  /// Says each line on standard error, or, given `held`, appends it there (without
  /// "twinspot: ") for a caller that says it itself.
  explicit failure_report(std::vector<std::string>* held = nullptr) : held_(held) {}

  void before_search(bool first) override;
  void search_started(const live_search& search, const char* pattern, int result,
                      const search_failure& failure) override;
  void delivered(const live_search& search) override;
  void details_read(const char* path, int result, int error) override;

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

 private:
  void note_failure(const std::string& directory, const search_failure& failure);
  // The part of delivered that copies the name: kept apart, so that the test every delivery
  // passes costs no more than itself.
  void check_lengths(const live_search& search);

  std::string pending_;  // a subdirectory the program cannot search, said once it is past it
  std::set<std::string> said_;
  bool failed_ = false;
  std::vector<std::string>* held_;
};

/// A DOS path as a line of standard error shows it: UTF-8, control bytes as "?".
std::string printable_path(const std::string& path);
