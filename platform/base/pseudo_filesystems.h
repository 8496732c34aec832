// Pseudo filesystems: proc, sysfs, devtmpfs and their kind. They hold no programs and no disk
// images, their entries come and go, and reading some of them has effects or discloses what
// the process holds; a host drive never enters one, and a file an image names is never
// opened on one.
#pragma once

#include <sys/types.h>

/// True when a file whose filesystem reports the type `magic` (statfs's f_type) and that lies
/// on the device `device` (stat's st_dev) is on a pseudo filesystem.
bool is_pseudo_filesystem(unsigned long magic, dev_t device);
