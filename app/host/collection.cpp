#include "app/host/collection.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/host/collection_pool.h"
#include "app/host/collection_progress.h"
#include "app/host/collection_walk.h"
#include "app/host/json_report.h"

namespace {

// Tasks begun ahead of the delivery per worker: enough that a slow one keeps the others busy
// for a while.
constexpr std::size_t window_per_worker = 32;
constexpr std::size_t least_window = 128;

// Each line goes out with one write, as every --json run writes its lines. Returns 0 or the
// errno value of the failure.
int write_lines(const std::string& lines) {
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    if (const int error = write_report_line(STDOUT_FILENO, lines.substr(at, end - at))) {
      return error;
    }
    at = end;
  }
  return 0;
}

}  // namespace

int run_collection(const host_options& options) {
  for (const std::string& path : options.collection) {
    std::string error;
    if (!check_collection_path(path, error)) {
      std::fprintf(stderr, "twinspot: %s\n", error.c_str());
      return 2;
    }
  }
  progress_line progress(STDERR_FILENO);
  const bool output_on_terminal = isatty(STDOUT_FILENO) == 1;
  bool failed = false;
  bool write_failed = false;
  auto deliver = [&](std::uint64_t files, item_result& result) {
    progress.count(files, result);
    if (!result.failures.empty()) {
      progress.clear();
      for (const std::string& line : result.failures) {
        std::fprintf(stderr, "twinspot: %s\n", line.c_str());
      }
      failed = true;
    }
    // Lines for a terminal that shows the progress line too go where it stood.
    if (!result.lines.empty() && output_on_terminal) progress.clear();
    if (const int error = write_lines(result.lines)) {
      progress.clear();
      std::fprintf(stderr, "twinspot: write error: %s\n", std::strerror(error));
      write_failed = true;
      return false;
    }
    progress.tick();
    return true;
  };
  {
    const unsigned workers = collection_workers();
    const std::size_t window = std::max(least_window, window_per_worker * workers);
    collection_pool pool(options.collection, workers, window, deliver, [&] { progress.tick(); });
    pool.deliver_all();
  }
  progress.clear();
  return failed || write_failed ? 1 : 0;
}
