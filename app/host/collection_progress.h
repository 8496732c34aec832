// The progress line of a collection on a terminal's standard error: files examined, drives
// opened, pairs found and the rate, redrawn in place a few times a second and erased at the end
// or before another line is said. Where standard error is no terminal, nothing at all.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/host/collection_scan.h"

class progress_line {
 public:
  /// Shows the line on `fd` when it is a terminal.
  explicit progress_line(int fd);

  /// Counts a delivered piece: `files` files told, and the drives and pairs of `result`.
  void count(std::uint64_t files, const item_result& result);
  /// Draws the line again when it is due.
  void tick();
  /// Erases the line, before another line goes to the terminal and at the end.
  void clear();

 private:
  void draw();

  const int fd_;
  const bool terminal_;
  bool shown_ = false;
  std::uint64_t files_ = 0;
  std::uint64_t drives_ = 0;
  std::uint64_t pairs_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};
