// The duplicate scan: the twin search and listing of one directory, the descent into its
// subdirectories, the line emitter and the progress spinner, with the helpers they share.
#pragma once

#include <cstddef>

#include "platform/dos_services.h"
#include "scan/limits.h"

/// 1 when only bare path names are listed (no spinner, no sizes, no leading blanks).
extern constinit thread_local int name_only;

/// Puts the run-wide state of the scan (emitter and spinner) back to where a run starts.
void reset_scan_state();

/// Lists the COM/EXE twins in `dir_text` and, when `descend` is 1, in every directory below it.
void scan_directory(const char* dir_text, int descend);
/// Lists one pair: the COM entry found at `com_path` and its twin probed at `exe_path`. A full
/// listing completes both records first, and leaves out a pair whose details are gone.
void list_pair(const char* dir_text, const char* com_path, find_record& com_record,
               const char* exe_path, find_record& exe_record);
/// Writes `text` through `format`, but never a lone line feed right after another one.
void emit_text(const char* format, const char* text);
/// Advances the progress spinner in the first column (full listing mode only).
void spin_tick();

/// Joins `directory` and `name` into `path` (a path_size buffer), with a backslash between
/// them unless the directory is empty or already ends in "\", "/" or ":". Returns 0, or -1
/// without touching `path` when the result would not fit.
int make_path(char* path, const char* directory, const char* name);
/// Byte-wise equality with the ASCII letters folded to upper case on both sides.
bool same_text(const char* a, const char* b);

/// Charges a function's frame to the stack account for as long as the function runs.
class stack_frame {
 public:
  explicit stack_frame(std::size_t bytes) : bytes_(bytes) { stack_enter(bytes); }
  ~stack_frame() { stack_leave(bytes_); }
  stack_frame(const stack_frame&) = delete;
  stack_frame& operator=(const stack_frame&) = delete;

 private:
  std::size_t bytes_;
};

// What each function keeps on the stack, counted as the original program lays its frames out.
inline constexpr std::size_t record_bytes = 43;
inline constexpr std::size_t small_frame_bytes = 16;
inline constexpr std::size_t scan_frame_bytes =
    2 * dta_size + 2 * record_bytes + 3 * path_size + 13 + 3 + 2 * 4 + small_frame_bytes;
