#include "platform/drives/host/host_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/drives/host/host_names.h"
#include "platform/kernel/dos_names.h"

namespace {

enum class entry_kind : std::uint8_t { file, directory, directory_link };

// A host entry that may be seen, its names kept in the reader's scratch text.
struct candidate {
  std::uint32_t key_at;
  std::uint32_t host_at;
  std::uint16_t key_length;
  std::uint16_t host_length;
  entry_kind kind;
  bool listable;    // the DOS form is a valid 8.3 name
  dos_entry entry;  // filled for listable candidates
};

struct directory_reader {
  int fd = -1;
  bool on_fat = false;
  std::string scratch;
  std::vector<candidate> candidates;
};

constexpr std::uint16_t earliest_date = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t latest_date = (127 << 9) | (12 << 5) | 31;
constexpr std::uint16_t latest_time = (23 << 11) | (59 << 5) | 29;

// The modification time as DOS date and time words in local time, clamped to what they hold.
void set_stamp(const struct timespec& modified, dos_entry& entry) {
  std::time_t seconds = modified.tv_sec;
  struct tm local;
  int year = seconds < 0 ? 0 : 9999;
  if (localtime_r(&seconds, &local) != nullptr) year = local.tm_year + 1900;
  if (year < 1980) {
    entry.date = earliest_date;
    entry.time = 0;
  } else if (year > 2107) {
    entry.date = latest_date;
    entry.time = latest_time;
  } else {
    entry.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                            local.tm_mday);
    entry.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                            (std::min(local.tm_sec, 59) / 2));
  }
}

// The attribute byte a FAT filesystem mounted by Linux keeps for `name`, or -1. The kernel only
// hands it out through a descriptor of the file itself, opened for nothing but the query.
int fat_attribute(int directory_fd, const char* name) {
  int fd = openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  __u32 attribute = 0;
  int result = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attribute);
  close(fd);
  return result == 0 ? static_cast<int>(attribute & 0xFF) : -1;
}

void set_metadata(const directory_reader& reader, const char* name, const struct stat& status,
                  bool is_link, dos_entry& entry) {
  bool directory = S_ISDIR(status.st_mode);
  entry.attribute =
      directory ? attribute_directory
                : attribute_archive | ((status.st_mode & S_IWUSR) ? 0 : attribute_read_only);
  if (reader.on_fat && !is_link) {
    int attribute = fat_attribute(reader.fd, name);
    if (attribute >= 0) {
      entry.attribute = static_cast<std::uint8_t>((attribute & ~attribute_directory) |
                                                  (directory ? attribute_directory : 0));
    }
  }
  entry.size = directory ? 0 : static_cast<std::uint64_t>(status.st_size);
  set_stamp(status.st_mtim, entry);
}

// Finds what the entry `name` is, reading its metadata once (twice for a link on a filesystem
// that does not report entry types). False for what no search may see: dangling links, special
// files, files whose DOS form is no 8.3 name, entries gone meanwhile.
bool inspect(directory_reader& reader, const char* name, unsigned char type, candidate& found) {
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return false;
  if (type == DT_REG && !found.listable) return false;
  if (type == DT_DIR && !found.listable) {
    found.kind = entry_kind::directory;
    return true;
  }
  struct stat status;
  bool is_link = type == DT_LNK;
  if (fstatat(reader.fd, name, &status, is_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (type == DT_UNKNOWN && S_ISLNK(status.st_mode)) {
    is_link = true;
    if (fstatat(reader.fd, name, &status, 0) != 0) return false;
  }
  if (S_ISDIR(status.st_mode)) {
    found.kind = is_link ? entry_kind::directory_link : entry_kind::directory;
  } else if (S_ISREG(status.st_mode) && found.listable) {
    found.kind = entry_kind::file;
  } else {
    return false;
  }
  if (found.listable) set_metadata(reader, name, status, is_link, found.entry);
  return true;
}

void consider(directory_reader& reader, const dirent& entry) {
  const char* name = entry.d_name;
  std::size_t host_length = std::strlen(name);
  char key[host_name_max + 1];
  if (host_length > host_name_max) return;
  int key_length = host_name_to_dos(name, host_length, key);
  if (key_length <= 0) return;
  key[key_length] = '\0';
  candidate found{};
  found.listable = key_length <= 12 && is_dos_name(key);
  if (!inspect(reader, name, entry.d_type, found)) return;
  found.key_at = static_cast<std::uint32_t>(reader.scratch.size());
  found.key_length = static_cast<std::uint16_t>(key_length);
  reader.scratch.append(key, static_cast<std::size_t>(key_length));
  found.host_at = static_cast<std::uint32_t>(reader.scratch.size());
  found.host_length = static_cast<std::uint16_t>(host_length);
  reader.scratch.append(name, host_length);
  if (found.listable) std::memcpy(found.entry.name, key, static_cast<std::size_t>(key_length) + 1);
  reader.candidates.push_back(found);
}

bool read_entries(directory_reader& reader, DIR* directory) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) return errno == 0;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    consider(reader, *entry);
  }
}

std::string_view key_of(const std::string& names, std::uint32_t at, std::uint16_t length) {
  return std::string_view(names).substr(at, length);
}

dos_entry dot_entry(const char* name, const struct stat& status) {
  dos_entry entry{};
  std::strcpy(entry.name, name);
  entry.attribute = attribute_directory;
  set_stamp(status.st_mtim, entry);
  return entry;
}

// Orders the candidates by DOS form, then host name, so that of the host names that fold to
// one DOS name the first in byte order comes first: it alone is seen.
void build_listing(directory_reader& reader, host_listing& listing) {
  const std::string& scratch = reader.scratch;
  std::sort(reader.candidates.begin(), reader.candidates.end(),
            [&](const candidate& a, const candidate& b) {
              int order = key_of(scratch, a.key_at, a.key_length)
                              .compare(key_of(scratch, b.key_at, b.key_length));
              if (order != 0) return order < 0;
              return key_of(scratch, a.host_at, a.host_length) <
                     key_of(scratch, b.host_at, b.host_length);
            });
  std::string_view group;
  bool group_has_directory = false;
  for (std::size_t i = 0; i < reader.candidates.size(); ++i) {
    const candidate& found = reader.candidates[i];
    std::string_view key = key_of(scratch, found.key_at, found.key_length);
    bool first = i == 0 || key != group;
    if (first) {
      group = key;
      group_has_directory = false;
      // Links to directories are never listed, so no search can loop or list a tree twice.
      if (found.listable && found.kind != entry_kind::directory_link) {
        listing.entries.push_back(found.entry);
      }
    }
    if (found.kind == entry_kind::file || group_has_directory) continue;
    group_has_directory = true;
    host_subdirectory subdirectory;
    subdirectory.key_at = static_cast<std::uint32_t>(listing.names.size());
    subdirectory.key_length = found.key_length;
    listing.names.append(key);
    subdirectory.host_at = static_cast<std::uint32_t>(listing.names.size());
    subdirectory.host_length = found.host_length;
    listing.names.append(key_of(scratch, found.host_at, found.host_length));
    listing.subdirectories.push_back(subdirectory);
  }
}

}  // namespace

std::string_view host_listing::find_subdirectory(std::string_view key) const {
  auto at = std::lower_bound(subdirectories.begin(), subdirectories.end(), key,
                             [&](const host_subdirectory& entry, std::string_view wanted) {
                               return key_of(names, entry.key_at, entry.key_length) < wanted;
                             });
  if (at == subdirectories.end() || key_of(names, at->key_at, at->key_length) != key) return {};
  return key_of(names, at->host_at, at->host_length);
}

std::shared_ptr<host_listing> read_host_directory(const std::string& path,
                                                  const std::string& relative) {
  return read_host_directory_at(AT_FDCWD, path, relative);
}

std::shared_ptr<host_listing> read_host_directory_at(int base_fd, const std::string& path,
                                                     const std::string& relative) {
  directory_reader reader;
  reader.fd = openat(base_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader.fd < 0) return nullptr;
  struct stat own;
  struct statfs filesystem;
  reader.on_fat = fstatfs(reader.fd, &filesystem) == 0 && filesystem.f_type == MSDOS_SUPER_MAGIC;
  if (fstat(reader.fd, &own) != 0) {
    close(reader.fd);
    return nullptr;
  }
  DIR* directory = fdopendir(reader.fd);
  if (directory == nullptr) {
    close(reader.fd);
    return nullptr;
  }
  bool complete = read_entries(reader, directory);
  closedir(directory);
  if (!complete) return nullptr;

  auto listing = std::make_shared<host_listing>();
  listing->relative = relative;
  // As on a FAT disk, every directory but the root begins with "." and "..".
  if (!relative.empty()) {
    listing->entries.push_back(dot_entry(".", own));
    listing->entries.push_back(dot_entry("..", own));
  }
  listing->entries.reserve(listing->entries.size() + reader.candidates.size());
  build_listing(reader, *listing);
  return listing;
}
