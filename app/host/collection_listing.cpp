#include "app/host/collection_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/drives/host/host_filesystems.h"

namespace {

// The kind of an entry as readdir gave it, asked of the system only when the filesystem does
// not say.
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

// The steps of the directory open on `fd`, which stays open. One that cannot be read gives
// none; its own scan says why.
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

}  // namespace

listed_directory read_directory(int parent, const std::string& name) {
  listed_directory listed;
  listed.fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (listed.fd < 0 || fstat(listed.fd, &status) != 0) return listed;
  listed.device = status.st_dev;
  listed.steps = steps_of(listed.fd, listed.device);
  return listed;
}
