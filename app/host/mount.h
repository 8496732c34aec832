// Setting up the drives the host options ask for.
#pragma once

#include <string>
#include <vector>

#include "app/host/host_options.h"
#include "platform/kernel/drive_table.h"

/// What the host put at a drive letter, as a report names it.
struct mounted_drive {
  char letter = 'C';
  std::string kind = "host";        // "host" a directory, "fat" a FAT image, "cd" a CD image,
                                    // "zip", "7z", "tar", "arj", "lha" or "cab" an archive
  std::string path = "/";           // as given to --mount
  int partition = 0;                // of a disk image: the one chosen or found; 0 for a bare volume
  std::vector<std::string> layers;  // of an image, its kinds from the outside in: {"vhd", "fat"}
};

/// Mounts the default drive C: (the host's root, its current directory the working directory)
/// and then every drive of `options`, C: staying the logged drive. Returns true, or false with
/// `error` set as parse_host_options sets it. `mounted` (when given) gets one record a drive.
bool mount_drives(const host_options& options, drive_table& drives, std::string& error,
                  std::vector<mounted_drive>* mounted = nullptr);
