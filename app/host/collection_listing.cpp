#include "app/host/collection_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/drives/host/host_filesystems.h"
#include "platform/drives/host/host_mounts.h"

namespace {

struct directory_facts {
  dev_t device = 0;
  // No entry can be a mount point: a subdirectory is known from its entry type alone.
  bool no_mount_points = false;
};

// The kind of an entry as the directory gave it, asked of the system only when the filesystem
// does not say.
unsigned char entry_type(int fd, const dirent64& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status;
  if (fstatat(fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  return S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
}

// A subdirectory on another device is a mount point, which may be a pseudo filesystem.
bool is_walked_directory(int fd, const char* name, const directory_facts& facts) {
  if (facts.no_mount_points) return true;
  struct stat status;
  if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    return false;
  }
  return status.st_dev == facts.device || !is_pseudo_mount_point(fd, name, status.st_dev);
}

bool inspect_directory(int fd, directory_facts& facts) {
  struct statx own;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &own) != 0) return false;
  facts.device = makedev(own.stx_dev_major, own.stx_dev_minor);
  const mount_facts mounts = mount_facts_of(own);
  facts.no_mount_points = mounts.known && !mounts.may_hold_mount;
  return true;
}

void add_entry(int fd, const dirent64& entry, const directory_facts& facts,
               std::vector<walk_step>& steps) {
  const char* name = entry.d_name;
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
  const unsigned char type = entry_type(fd, entry);
  if (type == DT_REG) {
    steps.push_back({name, walk_step::file});
  } else if (type == DT_DIR && is_walked_directory(fd, name, facts)) {
    steps.push_back({name, walk_step::directory});
    steps.push_back({std::string(name) + "/", walk_step::below});
  }
}

}  // namespace

std::vector<walk_step> read_steps(int fd) {
  std::vector<walk_step> steps;
  directory_facts facts;
  if (!inspect_directory(fd, facts)) return steps;
  // Straight from the kernel in large blocks: a directory stream would add descriptor calls of
  // its own for every directory.
  alignas(dirent64) static thread_local char block[32768];
  for (;;) {
    ssize_t got;
    do {
      got = getdents64(fd, block, sizeof block);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      add_entry(fd, *entry, facts, steps);
    }
  }
  std::sort(steps.begin(), steps.end(),
            [](const walk_step& a, const walk_step& b) { return a.key < b.key; });
  return steps;
}

std::size_t below_step(const std::vector<walk_step>& steps, std::size_t at) {
  const std::string key = steps[at].key + "/";
  const auto found = std::lower_bound(
      steps.begin() + static_cast<std::ptrdiff_t>(at), steps.end(), key,
      [](const walk_step& step, const std::string& wanted) { return step.key < wanted; });
  return static_cast<std::size_t>(found - steps.begin());
}
