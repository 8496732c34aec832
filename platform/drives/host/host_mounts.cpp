#include "platform/drives/host/host_mounts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct mount_row {
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  bool is_fat = false;
  std::string point;
  // The directory that holds `point`, once asked: its device and inode, or unknown.
  bool parent_asked = false;
  bool parent_known = false;
  dev_t parent_device = 0;
  ino_t parent_inode = 0;
};

struct mount_table {
  std::mutex mutex;
  bool read = false;
  bool usable = false;
  std::vector<mount_row> rows;
};

mount_table table;

// "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ..."
bool parse_row(const char* line, mount_row& row) {
  unsigned long long id = 0;
  unsigned long long parent = 0;
  int point_at = 0;
  int point_end = 0;
  if (std::sscanf(line, "%llu %llu %*s %*s %n%*s%n", &id, &parent, &point_at, &point_end) != 2 ||
      point_end <= point_at) {
    return false;
  }
  const char* type = std::strstr(line + point_end, " - ");
  if (type == nullptr) return false;
  row.id = id;
  row.parent = parent;
  row.is_fat = std::strncmp(type + 3, "vfat ", 5) == 0 || std::strncmp(type + 3, "msdos ", 6) == 0;
  row.point = unescape_mount_path(
      std::string_view(line + point_at, static_cast<std::size_t>(point_end - point_at)));
  return true;
}

void read_table() {
  table.read = true;
  std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
  if (file == nullptr) return;
  char line[8192];
  bool complete = true;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    mount_row row;
    // A line too long for the buffer or not understood leaves the table unusable: a mount
    // point missed would let a descent into a pseudo filesystem.
    if (std::strchr(line, '\n') == nullptr || !parse_row(line, row)) complete = false;
    table.rows.push_back(std::move(row));
  }
  complete = complete && !std::ferror(file);
  std::fclose(file);
  table.usable = complete && !table.rows.empty();
}

// Asks once where the directory holding the mount point of `row` lies.
void ask_parent(mount_row& row) {
  row.parent_asked = true;
  std::string holder = row.point;
  std::size_t slash = holder.rfind('/');
  if (slash == std::string::npos) return;
  holder.resize(slash == 0 ? 1 : slash);
  struct stat status;
  if (fstatat(AT_FDCWD, holder.c_str(), &status, AT_NO_AUTOMOUNT) != 0) return;
  row.parent_known = true;
  row.parent_device = status.st_dev;
  row.parent_inode = status.st_ino;
}

}  // namespace

std::string unescape_mount_path(std::string_view written) {
  std::string path;
  path.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 3 < written.size() && written[i + 1] >= '0' &&
        written[i + 1] <= '3' && written[i + 2] >= '0' && written[i + 2] <= '7' &&
        written[i + 3] >= '0' && written[i + 3] <= '7') {
      path.push_back(static_cast<char>((written[i + 1] - '0') * 64 + (written[i + 2] - '0') * 8 +
                                       (written[i + 3] - '0')));
      i += 3;
    } else {
      path.push_back(written[i]);
    }
  }
  return path;
}

mount_facts mount_facts_of(const struct statx& status) {
  mount_facts facts;
  if ((status.stx_mask & STATX_MNT_ID) == 0) return facts;
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!table.read) read_table();
  if (!table.usable) return facts;
  const mount_row* own = nullptr;
  for (const mount_row& row : table.rows) {
    if (row.id == status.stx_mnt_id) own = &row;
  }
  // A mount made since the table was read: the directory itself is asked.
  if (own == nullptr) return facts;
  facts.known = true;
  facts.on_fat = own->is_fat;
  facts.may_hold_mount = false;
  const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
  for (mount_row& row : table.rows) {
    if (row.parent != status.stx_mnt_id || row.id == row.parent) continue;
    if (!row.parent_asked) ask_parent(row);
    if (!row.parent_known || (row.parent_device == device && row.parent_inode == status.stx_ino)) {
      facts.may_hold_mount = true;
      break;
    }
  }
  return facts;
}
