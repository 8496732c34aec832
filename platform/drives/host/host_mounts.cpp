#include "platform/drives/host/host_mounts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <algorithm>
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
  // The folders holding the points of this mount's child mounts, as device and inode, sorted;
  // gathered when a directory of this mount is first asked about.
  bool holders_ready = false;
  bool holder_unknown = false;  // a folder that could not be examined: any directory may be it
  std::vector<std::pair<dev_t, ino_t>> holders;
};

struct mount_table {
  std::mutex mutex;
  bool read = false;
  bool usable = false;
  std::vector<mount_row> rows;
  std::vector<std::pair<std::uint64_t, std::size_t>> by_id;  // sorted: ID, position in rows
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
  for (std::size_t i = 0; i < table.rows.size(); ++i) table.by_id.emplace_back(table.rows[i].id, i);
  std::sort(table.by_id.begin(), table.by_id.end());
}

// The device and inode of the folder that holds the mount point `point`.
bool holder_of(const std::string& point, std::pair<dev_t, ino_t>& holder) {
  std::string folder = point;
  std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return false;
  folder.resize(slash == 0 ? 1 : slash);
  struct stat status;
  if (fstatat(AT_FDCWD, folder.c_str(), &status, AT_NO_AUTOMOUNT) != 0) return false;
  holder = {status.st_dev, status.st_ino};
  return true;
}

void gather_holders(mount_row& own) {
  own.holders_ready = true;
  for (const mount_row& row : table.rows) {
    if (row.parent != own.id || row.id == row.parent) continue;
    std::pair<dev_t, ino_t> holder;
    if (holder_of(row.point, holder)) {
      own.holders.push_back(holder);
    } else {
      own.holder_unknown = true;
    }
  }
  std::sort(own.holders.begin(), own.holders.end());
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
  const std::pair<std::uint64_t, std::size_t> wanted(status.stx_mnt_id, 0);
  auto found = std::lower_bound(table.by_id.begin(), table.by_id.end(), wanted);
  // A mount made since the table was read: the directory itself is asked.
  if (found == table.by_id.end() || found->first != status.stx_mnt_id) return facts;
  mount_row& own = table.rows[found->second];
  if (!own.holders_ready) gather_holders(own);
  facts.known = true;
  facts.on_fat = own.is_fat;
  const std::pair<dev_t, ino_t> directory(makedev(status.stx_dev_major, status.stx_dev_minor),
                                          status.stx_ino);
  facts.may_hold_mount =
      own.holder_unknown || std::binary_search(own.holders.begin(), own.holders.end(), directory);
  return facts;
}
