#include "platform/drives/host/host_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/base/dos_date.h"
#include "platform/drives/host/host_aliases.h"
#include "platform/drives/host/host_filesystems.h"
#include "platform/drives/host/host_mounts.h"
#include "platform/drives/host/host_order.h"

namespace {

// What the first pass learns of an entry, kept before its host name until the entries are made.
enum class entry_kind : char { invisible = 1, file, directory, inspected, directory_link };

struct directory_reader {
  int fd = -1;
  bool on_fat = false;
  // No entry can be a mount point: a subdirectory is known from its entry type alone.
  bool no_mount_points = false;
  dev_t device = 0;
  // Per entry: its kind, its host name and a zero. Reused from one directory to the next.
  std::string& names;
  // The entries whose metadata was read at once, in reading order.
  std::vector<dos_entry>& inspected;
  std::size_t visible = 0;  // entries that are not links to directories
};

// The modification time as DOS date and time words in local time, clamped to what they hold.
void set_stamp(const struct timespec& modified, dos_entry& entry) {
  dos_stamp stamp = dos_stamp_from_time(modified.tv_sec);
  entry.date = stamp.date;
  entry.time = stamp.time;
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

// Off a FAT mount the attribute is the entry's kind alone (read-only is not mapped), so that
// no metadata call is needed to know an entry.
void set_metadata(const directory_reader& reader, const char* name, const struct stat& status,
                  bool is_link, dos_entry& entry) {
  bool directory = S_ISDIR(status.st_mode);
  entry.attribute = directory ? attribute_directory : attribute_archive;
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

// A regular file off a FAT mount, and a directory where no mount point can be, is known from its
// entry type alone; its size, date and time are read when the listing uses them, which for most
// entries is never.
entry_kind kind_from_type(const directory_reader& reader, unsigned char type) {
  if (reader.on_fat) return entry_kind::invisible;
  if (type == DT_REG) return entry_kind::file;
  if (type == DT_DIR && reader.no_mount_points) return entry_kind::directory;
  return entry_kind::invisible;
}

// Finds what the entry `name` is, from its type where that is enough, otherwise reading its
// metadata once (twice for a link on a filesystem that does not report entry types) into
// `entry`; a directory is asked whether it is a mount point. Invisible: what no search may see
// and no path enter: dangling links, special files, pseudo filesystems, entries gone meanwhile.
entry_kind inspect(directory_reader& reader, const char* name, unsigned char type,
                   dos_entry& entry) {
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) {
    return entry_kind::invisible;
  }
  entry_kind kind = kind_from_type(reader, type);
  if (kind != entry_kind::invisible) return kind;
  struct stat status;
  bool is_link = type == DT_LNK;
  if (fstatat(reader.fd, name, &status, is_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return kind;
  if (type == DT_UNKNOWN && S_ISLNK(status.st_mode)) {
    is_link = true;
    if (fstatat(reader.fd, name, &status, 0) != 0) return kind;
  }
  if (S_ISDIR(status.st_mode)) {
    if (status.st_dev != reader.device && is_pseudo_mount_point(reader.fd, name, status.st_dev)) {
      return kind;
    }
    if (is_link) return entry_kind::directory_link;
  } else if (!S_ISREG(status.st_mode)) {
    return kind;
  }
  set_metadata(reader, name, status, is_link, entry);
  return entry_kind::inspected;
}

// False when the names no longer fit the entries' 32-bit places in them.
// `names` has room for what the block being read adds: each record there is longer than what
// it adds, its name and two bytes.
bool consider(directory_reader& reader, const char* name, unsigned char type, std::size_t& used) {
  const std::size_t length = std::strlen(name);
  if (used + length + 2 > UINT32_MAX) return false;
  dos_entry entry{};
  const entry_kind kind = inspect(reader, name, type, entry);
  if (kind == entry_kind::invisible) return true;
  if (kind == entry_kind::inspected) reader.inspected.push_back(entry);
  if (kind != entry_kind::directory_link) ++reader.visible;
  char* to = reader.names.data() + used;
  to[0] = static_cast<char>(kind);
  std::memcpy(to + 1, name, length + 1);
  used += length + 2;
  return true;
}

// Straight from the kernel in large blocks: a directory stream would add its own descriptor
// calls and a copy of every record. The block is made by a thread's first listing, not held in
// its static thread storage, which every thread's start zeroes whether it lists or not.
bool read_entries(directory_reader& reader) {
  constexpr std::size_t block_bytes = 32768;
  static thread_local const std::unique_ptr<char[]> held(new char[block_bytes]);
  static_assert(alignof(dirent64) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  char* block = held.get();
  for (;;) {
    ssize_t got;
    do {
      got = getdents64(reader.fd, block, block_bytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (got == 0) return true;
    std::size_t used = reader.names.size();
    reader.names.resize(used + static_cast<std::size_t>(got));
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (!consider(reader, name, entry->d_type, used)) {
        errno = EOVERFLOW;
        return false;
      }
    }
    reader.names.resize(used);
  }
}

dos_entry dot_entry(const char* name) {
  dos_entry entry{};
  std::strcpy(entry.name, name);
  entry.attribute = attribute_directory;
  entry.details_later = true;  // the directory's own, read when used
  return entry;
}

// An entry known from its type alone: size, date and time read when used.
dos_entry later_entry(entry_kind kind) {
  dos_entry entry{};
  entry.attribute = kind == entry_kind::directory ? attribute_directory : attribute_archive;
  entry.details_later = true;
  return entry;
}

// Makes the entries from what the first pass kept, names them, and lists them in byte order of
// their DOS names; links to directories take no name, so that no name goes to an entry the
// searches never show.
void build_listing(directory_reader& reader, host_listing& listing) {
  // A large directory's names are handed over whole; a small one's copied, so that the
  // reader's room is kept for the next directory.
  constexpr std::size_t handed_over = 1 << 20;
  if (reader.names.size() >= handed_over) {
    listing.names = std::move(reader.names);
    reader.names = std::string();
  } else {
    listing.names.assign(reader.names.data(), reader.names.size());
  }
  const std::size_t first = listing.entries.size();
  listing.entries.resize(first + reader.visible);
  dos_entry* made = listing.entries.data() + first;
  const std::string& names = listing.names;
  std::size_t inspected = 0;
  for (std::size_t at = 0; at < names.size();) {
    const auto kind = static_cast<entry_kind>(names[at]);
    const char* name = names.data() + at + 1;
    const std::size_t length = std::strlen(name);
    const auto host_at = static_cast<std::uint32_t>(at + 1);
    at += length + 2;
    if (kind == entry_kind::directory_link) {
      listing.unnamed_subdirectories.push_back({host_at, true});
      continue;
    }
    dos_entry& entry = *made++;
    entry = kind == entry_kind::inspected ? reader.inspected[inspected++] : later_entry(kind);
    entry.drive_ref = host_at;
    host_dos_name(std::string_view(name, length), entry.name);
  }
  order_host_entries(listing, first);
  // Sorted, names settled and distinct, "." and ".." first.
  listing.names_grouped = true;
  listing.names_settled = 1;
  listing.names_ordered = true;
}

// The directory's device, and from the mount table (else the directory itself) whether it lies
// on a FAT mount and may hold mount points. 0, or the system's error number.
int inspect_directory(directory_reader& reader) {
  struct statx own;
  if (statx(reader.fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &own) != 0) return errno;
  reader.device = makedev(own.stx_dev_major, own.stx_dev_minor);
  const mount_facts facts = mount_facts_of(own);
  if (facts.known) {
    reader.on_fat = facts.on_fat;
    reader.no_mount_points = !facts.may_hold_mount;
    return 0;
  }
  struct statfs filesystem;
  reader.on_fat = fstatfs(reader.fd, &filesystem) == 0 && filesystem.f_type == MSDOS_SUPER_MAGIC;
  return 0;
}

}  // namespace

// A DOS name first, as the searches deliver them; else the host name itself, the first of the
// subdirectories and links in host byte order that it names.
std::string_view host_listing::find_subdirectory(const char* typed, bool& is_link) const {
  is_link = false;
  const long at = find_entry(*this, typed);
  if (at >= 0 && (entries[at].attribute & attribute_directory) != 0 && entries[at].drive_ref != 0) {
    return host_name(static_cast<std::size_t>(at));
  }
  std::string_view first;
  auto take = [&](std::string_view host, bool link) {
    if ((first.empty() || host < first) && typed_names_host(typed, host)) {
      first = host;
      is_link = link;
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if ((entries[i].attribute & attribute_directory) != 0 && entries[i].drive_ref != 0) {
      take(host_name(i), false);
    }
  }
  for (const host_subdirectory& unnamed : unnamed_subdirectories) {
    take(names.data() + unnamed.host_at, unnamed.is_link);
  }
  return first;
}

std::string_view host_listing::host_name(std::size_t index) const {
  if (index >= entries.size() || entries[index].drive_ref == 0) return {};
  return names.data() + entries[index].drive_ref;
}

listing_ptr read_host_directory(const anchor_ptr& anchor, const std::string& below,
                                const std::string& relative) {
  static thread_local std::string names;
  static thread_local std::vector<dos_entry> inspected;
  names.clear();
  inspected.clear();
  directory_reader reader{.names = names, .inspected = inspected};
  reader.fd = open_beneath(*anchor, below, O_RDONLY);
  // A link where a directory was listed is no directory of this drive's any more.
  if (reader.fd < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? nullptr
                                                                 : unreadable_listing(errno);
  }
  int error = inspect_directory(reader);
  if (error == 0 && !read_entries(reader)) error = errno != 0 ? errno : EIO;
  close(reader.fd);
  if (error != 0) return unreadable_listing(error);

  auto listing = std::make_shared<host_listing>();
  listing->relative = relative;
  listing->anchor = anchor;
  listing->below = below;
  listing->entries.reserve((relative.empty() ? 0 : 2) + reader.visible);
  // As on a FAT disk, every directory but the root begins with "." and "..".
  if (!relative.empty()) {
    listing->entries.push_back(dot_entry("."));
    listing->entries.push_back(dot_entry(".."));
  }
  build_listing(reader, *listing);
  return listing;
}

int read_host_details(const host_listing& listing, std::size_t index, dos_entry& entry) {
  entry = listing.entries[index];
  if (!entry.details_later) return 0;  // a link or a FAT mount's entry: read with its listing
  // "." and ".." have no host name: they are the directory's own.
  const char* name = entry.drive_ref == 0 ? nullptr : listing.names.data() + entry.drive_ref;
  // The anchor's own directory is the anchor: no descriptor of it needs opening.
  const bool at_anchor = listing.below.empty();
  int directory_fd =
      at_anchor ? listing.anchor->fd : open_beneath(*listing.anchor, listing.below, O_PATH);
  if (directory_fd < 0) return errno == ELOOP || errno == ENOTDIR ? ENOENT : errno;
  struct stat status;
  int result = name == nullptr ? fstat(directory_fd, &status)
                               : fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW);
  int error = errno;
  if (!at_anchor) close(directory_fd);
  if (result != 0) return error;
  bool directory = (entry.attribute & attribute_directory) != 0;
  // Replaced meanwhile by something of another kind: the entry listed is gone.
  if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) return ENOENT;
  entry.size = directory ? 0 : static_cast<std::uint64_t>(status.st_size);
  set_stamp(status.st_mtim, entry);
  entry.details_later = false;
  return 0;
}
