// The --json report: one JSON object a pair, on its own line, for scripts to act on. The DOS
// program runs as ever; its screen goes nowhere, and the report, listening to the service
// watch, spots each pair at the probe that finds the twin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host/mount.h"
#include "app/host/service_watch.h"
#include "platform/dos_machine.h"
#include "platform/kernel/drive_table.h"

/// The program's standard output in --json mode: every byte taken and dropped.
std::unique_ptr<output_device> make_discarding_output();

/// What the program would show instead of a scan, as one line on standard error: the help
/// screen (no DOS argument, or more than three) or the wild-card refusal. Returns 2 after
/// saying so, or 0 when `typed` asks for a scan.
int refuse_json_arguments(const std::vector<char*>& typed);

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

class json_report : public service_listener {
 public:
  /// Reports the pairs `watch` sees found through `drives`, whose drives `mounted` describes
  /// (the last record of a letter counts), writing each line to descriptor `fd`.
  json_report(service_watch& watch, drive_table& drives, std::vector<mounted_drive> mounted, int fd)
      : watch_(watch), drives_(drives), mounted_(std::move(mounted)), fd_(fd) {}

  /// A twin probe that found its EXE is a pair: its line is written then.
  void search_started(const live_search& search, const char* pattern, int result,
                      const search_failure& failure) override;

  /// Writes the pair's line in one write. A reader that went away ends the process as the pipe
  /// signal does; any other failure is said on standard error and ends it with status 1. Once
  /// lines are held, appends it to them instead.
  void pair_found(const twin_pair& pair);
  /// From now on appends each line to `held` instead of writing it, for a caller that writes
  /// them out itself (a collection keeps each drive's lines until their turn).
  void hold_lines_in(std::string* held) { held_ = held; }

  /// The pair's object and its line feed.
  std::string line_of(const twin_pair& pair);

 private:
  void append_file(std::string& out, const std::string& dos_path, const find_record& record);
  void append_location(std::string& out, const std::string& dos_path);
  const mounted_drive* mounted_at(char letter) const;

  service_watch& watch_;
  drive_table& drives_;
  std::vector<mounted_drive> mounted_;
  int fd_;
  std::string* held_ = nullptr;
};

/// Writes all of `line` to `fd`, in one write where the descriptor takes it so. Returns 0, or
/// the errno value of the failure; a reader that went away ends the process as the pipe signal
/// does.
int write_report_line(int fd, const std::string& line);
