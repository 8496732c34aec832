// Pseudo filesystems below a host drive (platform/base/pseudo_filesystems.h): a host drive never
// enters one.
#pragma once

#include <sys/types.h>

/// True when the directory `name` in the directory open on `directory_fd`, whose device
/// `device` differs from its parent's (a mount point), is the root of a pseudo filesystem.
/// Only mount points are asked, so an ordinary directory costs nothing.
bool is_pseudo_mount_point(int directory_fd, const char* name, dev_t device);
