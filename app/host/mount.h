// Setting up the drives the host options ask for.
#pragma once

#include <string>

#include "app/host/host_options.h"
#include "platform/kernel/drive_table.h"

/// Mounts the default drive C: (the host's root, its current directory the working directory)
/// and then every drive of `options`, C: staying the logged drive. Returns true, or false with
/// `error` set as parse_host_options sets it.
bool mount_drives(const host_options& options, drive_table& drives, std::string& error);
