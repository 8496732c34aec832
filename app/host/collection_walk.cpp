#include "app/host/collection_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/drives/host/host_filesystems.h"

namespace {

// What a directory's entry leads to, under the key that sorts it: a subdirectory's own scan
// under its name, what lies below it under its name and a slash, as its paths begin.
struct walk_step {
  enum action_type { file, directory, below };
  std::string key;
  action_type action;
};

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The kind of entry `name` of the directory on `fd` as readdir gave it, asked of the system
// only when the filesystem does not say.
unsigned char entry_type(int fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status;
  if (fstatat(fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  return S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
}

// A subdirectory on another device is a mount point, which may be a pseudo filesystem.
bool is_walked_directory(int fd, const char* name, dev_t device) {
  struct stat status;
  if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    return false;
  }
  return status.st_dev == device || !is_pseudo_mount_point(fd, name, status.st_dev);
}

// The steps of the directory open on `fd` (which stays open), in the order of their keys. A
// directory that cannot be read gives none; its own scan says why.
std::vector<walk_step> steps_of(int fd, dev_t device) {
  std::vector<walk_step> steps;
  const int listed = dup(fd);
  DIR* directory = listed >= 0 ? fdopendir(listed) : nullptr;
  if (directory == nullptr) {
    if (listed >= 0) close(listed);
    return steps;
  }
  while (const dirent* entry = readdir(directory)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const unsigned char type = entry_type(fd, *entry);
    if (type == DT_REG) {
      steps.push_back({name, walk_step::file});
    } else if (type == DT_DIR && is_walked_directory(fd, name, device)) {
      steps.push_back({name, walk_step::directory});
      steps.push_back({std::string(name) + "/", walk_step::below});
    }
  }
  closedir(directory);
  std::sort(steps.begin(), steps.end(),
            [](const walk_step& a, const walk_step& b) { return a.key < b.key; });
  return steps;
}

bool walk_directory(int fd, dev_t device, const std::string& path, const piece_taker& take) {
  for (const walk_step& step : steps_of(fd, device)) {
    if (step.action == walk_step::file) {
      if (!take({collection_item::file, joined(path, step.key)})) return false;
      continue;
    }
    if (step.action == walk_step::directory) {
      if (!take({collection_item::directory, joined(path, step.key)})) return false;
      continue;
    }
    const std::string name = step.key.substr(0, step.key.size() - 1);
    const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;  // its own scan has said why
    struct stat status;
    bool going_on = true;
    if (fstat(child, &status) == 0) {
      going_on = walk_directory(child, status.st_dev, joined(path, name), take);
    }
    close(child);
    if (!going_on) return false;
  }
  return true;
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

bool walk_collection(const std::string& path, const piece_taker& take) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    return take({collection_item::file, path});  // gone since the check: its scan says so
  }
  bool going_on = true;
  if (S_ISDIR(status.st_mode)) {
    going_on =
        take({collection_item::directory, path}) && walk_directory(fd, status.st_dev, path, take);
  } else if (S_ISREG(status.st_mode)) {
    going_on = take({collection_item::file, path, true});
  }
  close(fd);
  return going_on;
}
