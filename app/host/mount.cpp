#include "app/host/mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/fat/fat_image.h"
#include "platform/drives/host/host_drive.h"

namespace {

std::string mount_error(const host_mount& mount, const std::string& reason) {
  return std::string("cannot mount ") + mount.letter + ": " + mount.path + ": " + reason;
}

std::unique_ptr<dos_drive> open_mount(const host_mount& mount, std::string& error,
                                      bool& host_directory) {
  host_directory = false;
  struct stat status;
  if (stat(mount.path.c_str(), &status) != 0) {
    error = mount_error(mount, std::strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    if (mount.partition != 0) {
      error = partition_without_image(mount.letter, mount.partition);
      return nullptr;
    }
    int fd = open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = mount_error(mount, std::strerror(errno));
      return nullptr;
    }
    close(fd);
    host_directory = true;
    return make_host_drive(mount.path);
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    error = mount_error(mount, "not a directory or a disk image");
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(mount.path.c_str(), mount.partition, reason);
  if (drive == nullptr) error = mount_error(mount, reason);
  return drive;
}

}  // namespace

bool mount_drives(const host_options& options, drive_table& drives, std::string& error) {
  // A host directory drive reads a directory's entries one metadata call each, which is where
  // a descent's time goes; its reads may run on several threads, so they are read ahead.
  const unsigned workers = read_ahead::default_threads();
  drives.mount('C', make_working_drive());
  drives.enable_read_ahead('C', workers);
  drives.set_logged('C');
  for (const host_mount& mount : options.mounts) {
    bool host_directory = false;
    std::unique_ptr<dos_drive> drive = open_mount(mount, error, host_directory);
    if (drive == nullptr) return false;
    drives.mount(mount.letter, std::move(drive));
    if (host_directory) drives.enable_read_ahead(mount.letter, workers);
  }
  return true;
}
