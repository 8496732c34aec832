// What the mount table tells of a host directory before its entries are read: whether it lies
// on a FAT mount, and whether any of its entries can be a mount point at all. A directory that
// holds no mount point needs no metadata call for its subdirectories.
#pragma once

#include <sys/stat.h>

#include <string_view>

struct mount_facts {
  bool known = false;          // false: the table could not tell; ask the directory itself
  bool on_fat = false;         // on a vfat or msdos mount
  bool may_hold_mount = true;  // some entry of the directory may be a mount point
};

/// What the mount table read at the first call says of the directory of `status` (a statx of
/// the open directory with STATX_MNT_ID asked). Safe to call from several threads at once.
mount_facts mount_facts_of(const struct statx& status);

/// A mount point as /proc/self/mountinfo writes it, its octal escapes (\040 for a blank)
/// undone.
std::string unescape_mount_path(std::string_view written);
