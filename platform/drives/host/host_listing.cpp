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
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/base/dos_date.h"
#include "platform/drives/host/host_aliases.h"
#include "platform/drives/host/host_filesystems.h"
#include "platform/drives/host/host_mounts.h"

namespace {

enum class entry_kind : std::uint8_t { file, directory, directory_link };

// A host entry that may be seen, its name kept in the reader's scratch text.
struct candidate {
  std::uint32_t host_at;
  std::uint16_t host_length;
  entry_kind kind;
  dos_entry entry;  // its name once the directory is named; unused for directory links
};

struct directory_reader {
  int fd = -1;
  bool on_fat = false;
  // No entry can be a mount point: a subdirectory is known from its entry type alone.
  bool no_mount_points = false;
  dev_t device = 0;
  std::string scratch;
  std::vector<candidate> candidates;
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
bool inspect_later(const directory_reader& reader, unsigned char type, candidate& found) {
  if (reader.on_fat) return false;
  if (type == DT_REG) {
    found.kind = entry_kind::file;
    found.entry.attribute = attribute_archive;
  } else if (type == DT_DIR && reader.no_mount_points) {
    found.kind = entry_kind::directory;
    found.entry.attribute = attribute_directory;
  } else {
    return false;
  }
  found.entry.details_later = true;
  return true;
}

// Finds what the entry `name` is, from its type where that is enough, otherwise reading its
// metadata once (twice for a link on a filesystem that does not report entry types); a
// directory is asked whether it is a mount point. False for what no search may see and no path
// enter: dangling links, special files, pseudo filesystems, entries gone meanwhile.
bool inspect(directory_reader& reader, const char* name, unsigned char type, candidate& found) {
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return false;
  if (inspect_later(reader, type, found)) return true;
  struct stat status;
  bool is_link = type == DT_LNK;
  if (fstatat(reader.fd, name, &status, is_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (type == DT_UNKNOWN && S_ISLNK(status.st_mode)) {
    is_link = true;
    if (fstatat(reader.fd, name, &status, 0) != 0) return false;
  }
  if (S_ISDIR(status.st_mode)) {
    if (status.st_dev != reader.device && is_pseudo_mount_point(reader.fd, name, status.st_dev)) {
      return false;
    }
    found.kind = is_link ? entry_kind::directory_link : entry_kind::directory;
  } else if (S_ISREG(status.st_mode)) {
    found.kind = entry_kind::file;
  } else {
    return false;
  }
  if (found.kind != entry_kind::directory_link) {
    set_metadata(reader, name, status, is_link, found.entry);
  }
  return true;
}

void consider(directory_reader& reader, const char* name, unsigned char type) {
  std::size_t host_length = std::strlen(name);
  candidate found{};
  if (!inspect(reader, name, type, found)) return;
  found.host_at = static_cast<std::uint32_t>(reader.scratch.size());
  found.host_length = static_cast<std::uint16_t>(host_length);
  reader.scratch.append(name, host_length);
  reader.candidates.push_back(found);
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
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      consider(reader, name, entry->d_type);
    }
  }
}

std::string_view text_at(const std::string& text, std::uint32_t at, std::uint16_t length) {
  return std::string_view(text).substr(at, length);
}

dos_entry dot_entry(const char* name) {
  dos_entry entry{};
  std::strcpy(entry.name, name);
  entry.attribute = attribute_directory;
  entry.details_later = true;  // the directory's own, read when used
  return entry;
}

// Gives the entries a search can deliver their DOS names. Links to directories take none, so
// that no name goes to an entry the searches never show.
void name_candidates(directory_reader& reader) {
  std::vector<host_naming> names;
  std::vector<std::uint32_t> named;
  names.reserve(reader.candidates.size());
  named.reserve(reader.candidates.size());
  for (std::size_t i = 0; i < reader.candidates.size(); ++i) {
    const candidate& found = reader.candidates[i];
    if (found.kind == entry_kind::directory_link) continue;
    names.push_back({text_at(reader.scratch, found.host_at, found.host_length), {}});
    named.push_back(static_cast<std::uint32_t>(i));
  }
  name_host_entries(names);
  // Zero after the name, as sorted_by_name needs.
  for (std::size_t i = 0; i < names.size(); ++i) {
    char* name = reader.candidates[named[i]].entry.name;
    std::memset(name, 0, sizeof reader.candidates[named[i]].entry.name);
    std::memcpy(name, names[i].dos, std::strlen(names[i].dos));
  }
}

// The first 8 bytes of a name, and the next 5, as numbers that order as the bytes do: a name
// is zero-padded to 13 bytes, and a zero sorts before every byte a name holds. Read whole and
// swapped, since the sort compares each name many times.
std::uint64_t high_key(const char* name) {
  std::uint64_t value;
  std::memcpy(&value, name, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

std::uint64_t low_key(const char* name) {
  std::uint32_t value;
  std::memcpy(&value, name + 8, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
  return (static_cast<std::uint64_t>(value) << 8) | static_cast<unsigned char>(name[12]);
}

// Byte order of the DOS names, equal names in reading order (the order their host names were
// kept in).
bool named_before(const candidate& a, const candidate& b) {
  const std::uint64_t a_high = high_key(a.entry.name);
  const std::uint64_t b_high = high_key(b.entry.name);
  if (a_high != b_high) return a_high < b_high;
  const std::uint64_t a_low = low_key(a.entry.name);
  const std::uint64_t b_low = low_key(b.entry.name);
  if (a_low != b_low) return a_low < b_low;
  return a.host_at < b.host_at;
}

// The host name already lies in `names`; the DOS name is added.
void add_subdirectory(std::vector<host_subdirectory>& list, std::string& names,
                      std::string_view dos_name, const candidate& found) {
  host_subdirectory subdirectory;
  subdirectory.is_link = found.kind == entry_kind::directory_link;
  subdirectory.key_at = static_cast<std::uint32_t>(names.size());
  subdirectory.key_length = static_cast<std::uint16_t>(dos_name.size());
  names.append(dos_name);
  subdirectory.host_at = found.host_at;
  subdirectory.host_length = found.host_length;
  list.push_back(subdirectory);
}

// Lists the named entries in byte order of their DOS names, and files every subdirectory and
// link to one for the lookups of typed paths.
void build_listing(directory_reader& reader, host_listing& listing) {
  name_candidates(reader);
  // The host names stay where they were read; sorted in place, the candidates need no room
  // for their order, and the entries are reserved only now that the names are given.
  listing.names = std::move(reader.scratch);
  std::sort(reader.candidates.begin(), reader.candidates.end(), named_before);
  listing.entries.reserve(listing.entries.size() + reader.candidates.size());
  listing.entry_names.reserve(listing.entries.capacity());
  for (const candidate& found : reader.candidates) {
    bool named = found.kind != entry_kind::directory_link && found.entry.name[0] != '\0';
    if (named) {
      listing.entries.push_back(found.entry);
      listing.entry_names.push_back({found.host_at, found.host_length});
    }
    if (found.kind == entry_kind::file) continue;
    add_subdirectory(named ? listing.subdirectories : listing.unnamed_subdirectories, listing.names,
                     named ? found.entry.name : "", found);
  }
  // Sorted, with "." and ".." first: equal names lie side by side.
  listing.names_grouped = true;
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
std::string_view host_listing::find_subdirectory(std::string_view typed, bool& is_link) const {
  is_link = false;
  auto at = std::lower_bound(subdirectories.begin(), subdirectories.end(), typed,
                             [&](const host_subdirectory& entry, std::string_view wanted) {
                               return text_at(names, entry.key_at, entry.key_length) < wanted;
                             });
  if (at != subdirectories.end() && text_at(names, at->key_at, at->key_length) == typed) {
    return text_at(names, at->host_at, at->host_length);
  }
  std::string_view first;
  for (const auto* list : {&subdirectories, &unnamed_subdirectories}) {
    for (const host_subdirectory& entry : *list) {
      std::string_view host = text_at(names, entry.host_at, entry.host_length);
      if ((first.empty() || host < first) && typed_names_host(typed, host)) {
        first = host;
        is_link = entry.is_link;
      }
    }
  }
  return first;
}

std::string_view host_listing::host_name(std::size_t index) const {
  if (index >= entry_names.size()) return {};
  return text_at(names, entry_names[index].at, entry_names[index].length);
}

listing_ptr read_host_directory(const anchor_ptr& anchor, const std::string& below,
                                const std::string& relative) {
  directory_reader reader;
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
  // As on a FAT disk, every directory but the root begins with "." and "..".
  if (!relative.empty()) {
    listing->entries.push_back(dot_entry("."));
    listing->entries.push_back(dot_entry(".."));
    listing->entry_names.resize(2);
  }
  build_listing(reader, *listing);
  return listing;
}

int read_host_details(const host_listing& listing, std::size_t index, dos_entry& entry) {
  entry = listing.entries[index];
  if (!entry.details_later) return 0;  // a link or a FAT mount's entry: read with its listing
  std::string_view name = listing.host_name(index);  // empty for "." and "..": the directory
  // The anchor's own directory is the anchor: no descriptor of it needs opening.
  const bool at_anchor = listing.below.empty();
  int directory_fd =
      at_anchor ? listing.anchor->fd : open_beneath(*listing.anchor, listing.below, O_PATH);
  if (directory_fd < 0) return errno == ELOOP || errno == ENOTDIR ? ENOENT : errno;
  struct stat status;
  int result = name.empty()
                   ? fstat(directory_fd, &status)
                   : fstatat(directory_fd, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW);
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
