// What the host drive's tests share: files with chosen modification times in a temporary
// tree, runs of build/twinspot in a directory, and listed lines built from the line format.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tests/run_program.h"

/// Seconds since the epoch of a UTC date and time.
std::time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

/// Sets the modification time of `path` (not of a link's target).
void set_modified(const std::string& path, std::time_t seconds);

/// Creates `relative` in `tree` holding `size` bytes, modified at `modified`.
std::string make_dated_file(const temp_dir& tree, const std::string& relative, std::size_t size,
                            std::time_t modified);

/// Runs the program in `directory` with `arguments` and TZ=UTC unless `environment` says
/// otherwise; standard output is a file, as when a user redirects the listing.
program_result run_in(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});

/// What follows the title box and the headings for `dir_text` in a run_in run, which must end
/// with status 0.
std::string listing(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::string& dir_text, const std::vector<std::string>& environment = {});

/// The two name-only lines of the pair NAME.COM and NAME.EXE, each path starting `prefix`.
std::string pair_lines(const std::string& prefix, const std::string& name);

/// Like run_in, but as the unprivileged user nobody when the tests run as root, who may read
/// any directory, on a copy of the program in a folder nobody can reach. False, with the reason
/// in `why_not`, when the privileges cannot be dropped or nobody cannot reach what the run needs.
bool run_unprivileged(const std::string& directory, const std::vector<std::string>& arguments,
                      program_result& result, std::string& why_not);

/// One full-mode line with the emitter's closing blanks: the path padded to `width`, the size,
/// the date (year - 1900) and the time on a 12-hour clock.
std::string listed(int width, const std::string& path, unsigned long long size, int month, int day,
                   int year, int hour, int minute);

/// The spinner's character for the `tick`th tick of a run (0 first), with its backspace.
std::string tick(int index);
/// `count` ticks, the first of them the `first`th of the run.
std::string ticks(int first, int count);
