#include "platform/base/pseudo_filesystems.h"

#include <linux/magic.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Not every one is in <linux/magic.h> on every system.
constexpr unsigned long configfs_magic = 0x62656570;
constexpr unsigned long pseudo_magics[] = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,   DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC, TRACEFS_MAGIC,      SECURITYFS_MAGIC,
    PSTOREFS_MAGIC,      BPF_FS_MAGIC,  configfs_magic,
};

// devtmpfs reports the magic of tmpfs (or ramfs), which /tmp has too: only the mount table
// tells them apart. The devices of its mounts, read once.
const std::vector<dev_t>& devtmpfs_devices() {
  static std::vector<dev_t> devices;
  static std::once_flag read_once;
  std::call_once(read_once, [] {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return;
    char line[4096];
    while (std::fgets(line, sizeof line, table) != nullptr) {
      // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ..."
      unsigned major_number = 0;
      unsigned minor_number = 0;
      const char* type = std::strstr(line, " - ");
      if (type == nullptr || std::sscanf(line, "%*u %*u %u:%u", &major_number, &minor_number) != 2)
        continue;
      if (std::strncmp(type + 3, "devtmpfs ", 9) == 0) {
        devices.push_back(makedev(major_number, minor_number));
      }
    }
    std::fclose(table);
  });
  return devices;
}

}  // namespace

bool is_pseudo_filesystem(unsigned long magic, dev_t device) {
  for (unsigned long pseudo : pseudo_magics) {
    if (magic == pseudo) return true;
  }
  if (magic != TMPFS_MAGIC && magic != RAMFS_MAGIC) return false;
  for (dev_t devtmpfs : devtmpfs_devices()) {
    if (devtmpfs == device) return true;
  }
  return false;
}
