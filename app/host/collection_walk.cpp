#include "app/host/collection_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/host/collection_listing.h"
#include "platform/base/pseudo_filesystems.h"

namespace {

// A task should take about a millisecond: long enough that handing it to a worker costs little
// beside it, short enough that a directory of archives, which take far longer than files,
// spreads over the workers. Until a file has been timed, a task tells a few.
constexpr std::uint64_t task_ns = 1'000'000;
constexpr std::uint32_t most_files_a_task = 64;
constexpr std::uint32_t untimed_files_a_task = 4;
// The entries of a directory held until its scan goes out that weigh as much as a task, in the
// window that bounds what is held.
constexpr std::size_t steps_a_task = 64;

std::uint32_t files_a_task(const walk_shared& shared) {
  const std::uint64_t file_ns = shared.file_ns.load(std::memory_order_relaxed);
  if (file_ns == 0) return untimed_files_a_task;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(task_ns / file_ns, 1, most_files_a_task));
}

// The time a file takes, as a running average over the tasks done.
void note_time(walk_shared& shared, std::chrono::steady_clock::duration spent,
               std::uint32_t files) {
  if (files == 0) return;
  const auto spent_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
  const std::uint64_t sample =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(spent_ns) / files);
  const std::uint64_t before = shared.file_ns.load(std::memory_order_relaxed);
  shared.file_ns.store(before == 0 ? sample : (before * 7 + sample) / 8, std::memory_order_relaxed);
}

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where `path`, joined from the PATH `root`, lies beneath it: "" for the PATH itself.
std::string below_of(const std::string& root, const std::string& path) {
  if (path.size() <= root.size()) return "";
  return path.substr(root.size() + (root.back() == '/' ? 0 : 1));
}

// The directory's children: each subdirectory, and each run of files between them. The first
// runs, up to `per_task` files, the directory's own task tells; the others are tasks of their
// own, added to `fresh`.
void plan_children(walk_node& node, std::uint32_t per_task, std::vector<walk_node*>& fresh) {
  const std::vector<walk_step>& steps = node.steps;
  std::vector<walk_node*> below_at(steps.size(), nullptr);
  std::uint32_t told_here = per_task;
  for (std::uint32_t at = 0; at < steps.size();) {
    const walk_step& step = steps[at];
    if (step.action == walk_step::below) {
      node.records.push_back({below_at[at], true});
      ++at;
    } else if (step.action == walk_step::directory) {
      const auto below = static_cast<std::uint32_t>(below_step(steps, at));
      walk_node& child = add_child(node, walk_node::directory, at, below);
      child.path = joined(node.path, step.key);
      below_at[below] = &child;
      fresh.push_back(&child);
      node.records.push_back({&child, false});
      ++at;
    } else {
      std::uint32_t end = at;
      while (end < steps.size() && steps[end].action == walk_step::file) ++end;
      walk_node& child = add_child(node, walk_node::files, at, at);
      child.first = at;
      child.count = end - at;
      if (child.count <= told_here) {
        told_here -= child.count;
        child.scheduled = false;
      } else {
        fresh.push_back(&child);
      }
      node.records.push_back({&child, false});
      at = end;
    }
  }
}

walk_node& add_files(walk_node& node, std::uint32_t first, std::uint32_t count) {
  walk_node& child = add_child(node, walk_node::files, first, first);
  child.first = first;
  child.count = count;
  node.records.push_back({&child, false});
  return child;
}

// A run of more files than a task tells keeps the first ones; the rest, in two halves (one when
// it is short), are tasks of their own, which split again as they are taken. A long run thus
// spreads over the workers in a few steps, each task sized by the time files take by then,
// and only the tasks taken hold a node.
void split_files(walk_node& node, std::uint32_t per_task, std::vector<walk_node*>& fresh) {
  if (node.count <= per_task) return;
  const std::uint32_t first = node.first + per_task;
  const std::uint32_t rest = node.count - per_task;
  node.count = per_task;
  if (rest <= per_task) {
    fresh.push_back(&add_files(node, first, rest));
    return;
  }
  fresh.push_back(&add_files(node, first, rest / 2));
  fresh.push_back(&add_files(node, first + rest / 2, rest - rest / 2));
}

// The directory whose files a run tells: its nearest ancestor that is no run.
const walk_node& folder_of(const walk_node& node) {
  const walk_node* folder = node.parent;
  while (folder->kind == walk_node::files) folder = folder->parent;
  return *folder;
}

}  // namespace

bool check_collection_path(const std::string& path, std::string& error) {
  struct stat status;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = "cannot read collection " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) return true;
  error = "cannot read collection " + path + ": not a directory or a regular file";
  return false;
}

void walk_worker::run(walk_node& node, const task_publisher& publish) {
  switch (node.kind) {
    case walk_node::given:
      run_path(node, publish);
      break;
    case walk_node::directory: {
      const int fd = open_directory(node);
      run_directory(node, fd, publish);
      if (fd >= 0) close(fd);
      break;
    }
    case walk_node::files: {
      std::vector<walk_node*> fresh;
      split_files(node, files_a_task(shared_), fresh);
      if (!fresh.empty()) publish(fresh, 0);
      run_files(node);
      break;
    }
    case walk_node::top:
      break;
  }
}

// A PATH is a directory to walk, a file alone, or nothing to scan; one gone since it was
// checked is told as a file, whose scan says why.
void walk_worker::run_path(walk_node& node, const task_publisher& publish) {
  const int fd = open(node.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    tell_alone(node, false);
    return;
  }
  // A PATH on a pseudo filesystem holds no programs, as one met below another PATH does not.
  struct statfs filesystem;
  if (S_ISDIR(status.st_mode) &&
      !(fstatfs(fd, &filesystem) == 0 &&
        is_pseudo_filesystem(static_cast<unsigned long>(filesystem.f_type), status.st_dev))) {
    run_directory(node, fd, publish);
  }
  close(fd);
  if (S_ISREG(status.st_mode)) tell_alone(node, true);
}

// The directory open on `fd` (-1: it could not be opened, and holds nothing for the walk) is
// read, its subdirectories and the files it does not tell itself handed out, and it is
// scanned as DOS scans one directory.
void walk_worker::run_directory(walk_node& node, int fd, const task_publisher& publish) {
  if (fd >= 0) node.steps = read_steps(fd);
  std::vector<walk_node*> fresh;
  plan_children(node, files_a_task(shared_), fresh);
  const auto weight = static_cast<std::uint32_t>(
      std::min<std::size_t>(node.steps.size() / steps_a_task, shared_.most_weight));
  node.weight += weight;
  if (!fresh.empty() || weight > 0) publish(fresh, weight);
  node.told.push_back({0, scanner_.scan_directory(node.path)});
  for (const walk_record& record : node.records) {
    walk_node& child = *record.node;
    if (record.below || child.scheduled) continue;
    tell_files(child, fd);
    child.done.store(true, std::memory_order_release);
  }
}

void walk_worker::run_files(walk_node& node) {
  const int fd = open_directory(folder_of(node));
  tell_files(node, fd);
  if (fd >= 0) close(fd);
}

// Tells the run's files of its directory, open on `fd`; where it can no longer be
// opened, each file by its path, as the walk named it.
void walk_worker::tell_files(walk_node& node, int fd) {
  const walk_node& folder = folder_of(node);
  const std::string folder_path = joined(folder.path, "");
  const auto place = make_host_place(folder_path);
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t quiet = 0;  // files told one after another that gave nothing
  for (std::uint32_t at = node.first; at < node.first + node.count; ++at) {
    const std::string& name = folder.steps[at].key;
    item_result result = fd >= 0
                             ? scanner_.tell_file(fd, folder_path, name, place, false)
                             : scanner_.tell_file(AT_FDCWD, "", folder_path + name, place, false);
    if (result.lines.empty() && result.failures.empty() && result.drives == 0) {
      ++quiet;
      continue;
    }
    if (quiet > 0) node.told.push_back({quiet, {}});
    quiet = 0;
    node.told.push_back({1, std::move(result)});
  }
  if (quiet > 0) node.told.push_back({quiet, {}});
  note_time(shared_, std::chrono::steady_clock::now() - started, node.count);
}

void walk_worker::tell_alone(walk_node& node, bool named) {
  const std::size_t slash = node.path.rfind('/');
  const auto place =
      make_host_place(slash == std::string::npos ? "" : node.path.substr(0, slash + 1));
  node.told.push_back({1, scanner_.tell_file(AT_FDCWD, "", node.path, place, named)});
}

// Each worker has descriptors of its own, so each opens the PATH (links followed, as typed)
// itself, and what lies beneath it with no link followed on the way; a path too long for one
// call is opened a component at a time. -1 with errno set when it cannot be opened.
int walk_worker::open_directory(const walk_node& node) {
  if (anchor_root_ != node.root) {
    anchor_ = open_anchor(AT_FDCWD, shared_.paths[node.root].c_str());
    anchor_root_ = node.root;
  }
  if (anchor_ == nullptr) return -1;
  const std::string below = below_of(shared_.paths[node.root], node.path);
  int fd = open_beneath(*anchor_, below, O_RDONLY);
  if (fd < 0 && errno == ENAMETOOLONG) fd = open_beneath_by_steps(anchor_->fd, below, O_RDONLY);
  return fd;
}
