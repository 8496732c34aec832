#include "app/host/collection_progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);
// Wide enough for any line drawn, within 80 columns.
constexpr int line_columns = 79;

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) return;  // a progress line is no output anyone depends on
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

progress_line::progress_line(int fd)
    : fd_(fd),
      terminal_(isatty(fd) == 1),
      start_(std::chrono::steady_clock::now()),
      // The first piece delivered draws the line at once, however short the run.
      drawn_(start_ - redraw_interval) {}

void progress_line::count(std::uint64_t files, const item_result& result) {
  files_ += files;
  drives_ += result.drives;
  pairs_ += result.pairs;
}

void progress_line::tick() {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_ < redraw_interval) return;
  drawn_ = now;
  draw();
}

void progress_line::draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(files_) / seconds : 0;
  char line[160];
  int length = std::snprintf(line, sizeof line,
                             "\rtwinspot: %" PRIu64 " files, %" PRIu64 " drives, %" PRIu64
                             " pairs, %.0f files/s",
                             files_, drives_, pairs_, rate);
  if (length < 0) return;
  // Blanks up to the full width cover what a longer line drawn before left.
  while (length < line_columns + 1 && length < static_cast<int>(sizeof line) - 1)
    line[length++] = ' ';
  line[length++] = '\r';
  write_all(fd_, line, static_cast<std::size_t>(length));
  shown_ = true;
}

void progress_line::clear() {
  if (!shown_) return;
  char blank[line_columns + 2];
  std::memset(blank, ' ', sizeof blank);
  blank[0] = '\r';
  blank[sizeof blank - 1] = '\r';
  write_all(fd_, blank, sizeof blank);
  shown_ = false;
}
