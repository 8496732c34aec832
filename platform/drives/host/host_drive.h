// platform/drives/host/: host directories as a DOS drive: names, listings, the drive.
//
// Host directories seen as a DOS drive: every file, link to a file and directory under its 8.3
// name in code page 437 or an alias (COMMAN~1), entries in byte order of those names,
// attributes from permissions (or from the FAT attribute byte on a Linux-mounted FAT
// filesystem), local times as DOS date and time words, true sizes. Pseudo filesystems (proc,
// sysfs, ...) mounted below the drive are not seen.
//
// A search never lists a link to a directory, so no scan can loop, and what a search lists is
// opened from the directory the typed path reached with no link followed on the way: a
// directory swapped for a link during a scan is gone, not followed. A typed path component names
// the subdirectory of that DOS name, or else the first subdirectory or link to one, in host
// byte order, whose host name it is (letters folded), so that C:\HOME\DEVELOPER reaches
// /home/developer; ".." retraces the typed path and never climbs above the drive's root.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/dos_drive.h"

/// The drive whose root is the host directory `root`; its current directory is its root.
std::unique_ptr<dos_drive> make_host_drive(const std::string& root);

/// The default drive: the host's root directory, its current directory the host working
/// directory (unreadable when the working directory has no path, e.g. after it was removed; read
/// through a descriptor held for it when its path is too long to open).
std::unique_ptr<dos_drive> make_working_drive();
