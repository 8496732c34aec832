// The walk over a collection, done by the workers a task at a time (collection_tree.h): every
// directory below a PATH and every regular file in them, in byte order of their host paths, so
// that the report's order is the same on every run and with any number of workers. Links to
// directories are not followed (no tree loops or is listed twice), links to files are no files
// of the collection (the file they name is one where it stands), and pseudo filesystems (proc,
// sysfs, ...) are never entered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/host/collection_scan.h"
#include "app/host/collection_tree.h"
#include "platform/drives/host/host_open.h"

/// Checks that `path` (links followed) is a directory or a regular file that can be read.
/// Returns true, or false with `error` set to the line to report.
bool check_collection_path(const std::string& path, std::string& error);

/// What the workers share: the PATHs, and how long telling a file takes.
struct walk_shared {
  std::vector<std::string> paths;
  std::atomic<std::uint64_t> file_ns{0};  // on average over the files told; 0: not known yet
  std::uint32_t most_weight = 1;          // of a directory's entries, in tasks
};

/// Takes the children a task made that are tasks of their own, before the task goes on, and
/// the weight its node gained.
using task_publisher = std::function<void(std::vector<walk_node*>& fresh, std::uint32_t weight)>;

/// One worker's part of the walk: its machine for the DOS program, and a descriptor of the PATH
/// it last worked below, each directory being opened beneath that with no link followed.
class walk_worker {
 public:
  explicit walk_worker(walk_shared& shared) : shared_(shared) {}

  /// Runs the task of `node` (no top), filling in what it found. Must run on a thread whose
  /// stack holds the DOS program.
  void run(walk_node& node, const task_publisher& publish);

 private:
  void run_path(walk_node& node, const task_publisher& publish);
  void run_directory(walk_node& node, int fd, const task_publisher& publish);
  void run_files(walk_node& node);
  void tell_files(walk_node& node, int fd);
  void tell_alone(walk_node& node, bool named);
  int open_directory(const walk_node& node);

  walk_shared& shared_;
  collection_worker scanner_;
  std::uint32_t anchor_root_ = UINT32_MAX;
  anchor_ptr anchor_;
};
