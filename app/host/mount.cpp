#include "app/host/mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/cd/cd_drive.h"
#include "platform/drives/fat/fat_image.h"
#include "platform/drives/host/host_drive.h"
#include "platform/drives/zip/zip_drive.h"

namespace {

std::string mount_error(const host_mount& mount, const std::string& reason) {
  return std::string("cannot mount ") + mount.letter + ": " + mount.path + ": " + reason;
}

// A file told by what it holds, never by its name: a FAT disk image, then a CD image, then a
// ZIP archive. Only a disk image has partitions.
std::unique_ptr<dos_drive> open_image(const host_mount& mount, std::string& reason,
                                      mounted_drive& mounted) {
  std::unique_ptr<dos_drive> drive =
      open_fat_image(mount.path.c_str(), mount.partition, reason, &mounted.partition);
  // A partition table without a FAT partition may still be a hybrid CD image's.
  const std::string disk_reason = reason;
  if (drive != nullptr ||
      (reason != "not a FAT volume" && reason != "disk image with no FAT partition")) {
    return drive;
  }
  // Non-blocking, so that a fifo put there meanwhile cannot stall the open.
  int fd = open(mount.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  std::string why;
  cd_open cd = open_cd_image(fd, mount.path.c_str(), drive, why);
  zip_open zip = zip_open::not_zip;
  if (cd == cd_open::not_cd) zip = open_zip_archive(fd, mount.path.c_str(), drive, why);
  mounted.kind = cd == cd_open::opened ? "cd" : "zip";
  if (drive == nullptr) {
    close(fd);
    reason = cd == cd_open::failed || zip == zip_open::failed ? why
             : disk_reason != "not a FAT volume"
                 ? disk_reason
                 : "not a FAT volume, disk image, CD image or ZIP archive";
    return nullptr;
  }
  if (mount.partition != 0) {
    reason = "a CD image or archive has no partitions";
    return nullptr;
  }
  return drive;
}

std::unique_ptr<dos_drive> open_mount(const host_mount& mount, std::string& error,
                                      mounted_drive& mounted) {
  mounted = {mount.letter, "fat", mount.path, 0};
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
    mounted.kind = "host";
    return make_host_drive(mount.path);
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    error = mount_error(mount, "not a directory or a disk image");
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_image(mount, reason, mounted);
  if (drive == nullptr) error = mount_error(mount, reason);
  return drive;
}

}  // namespace

bool mount_drives(const host_options& options, drive_table& drives, std::string& error,
                  std::vector<mounted_drive>* mounted) {
  // A host directory drive reads a directory's entries one metadata call each, which is where
  // a descent's time goes; its reads may run on several threads, so they are read ahead.
  const unsigned workers = read_ahead::default_threads();
  drives.mount('C', make_working_drive());
  drives.enable_read_ahead('C', workers);
  drives.set_logged('C');
  if (mounted != nullptr) mounted->push_back({});
  for (const host_mount& mount : options.mounts) {
    mounted_drive record;
    std::unique_ptr<dos_drive> drive = open_mount(mount, error, record);
    if (drive == nullptr) return false;
    drives.mount(mount.letter, std::move(drive));
    if (record.kind == "host") drives.enable_read_ahead(mount.letter, workers);
    if (mounted != nullptr) mounted->push_back(record);
  }
  return true;
}
