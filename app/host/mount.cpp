#include "app/host/mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/host/host_drive.h"
#include "platform/opener/members.h"
#include "platform/opener/opener.h"

namespace {

std::string mount_error(const host_mount& mount, const std::string& reason) {
  return std::string("cannot mount ") + mount.letter + ": " + mount.path + ": " + reason;
}

// The drive an opener made, its kind, layers and partition recorded; or the mount's error.
std::unique_ptr<dos_drive> take_opened(const host_mount& mount, opened_image opened,
                                       std::string& error, mounted_drive& mounted) {
  if (opened.status != open_status::opened) {
    error = mount_error(mount, opened.reason);
    return nullptr;
  }
  mounted.kind = opened.kind;
  mounted.layers = opened.layers;
  mounted.partition = opened.partition;
  return std::move(opened.drive);
}

// PATH runs past a host file into the members of what it holds.
std::unique_ptr<dos_drive> open_member_mount(const host_mount& mount, std::string& error,
                                             mounted_drive& mounted) {
  std::string host, member, reason;
  placed_file file;
  if (!split_member_path(mount.path, host, member, reason) || !open_host_file(host, file, reason)) {
    error = mount_error(mount, reason);
    return nullptr;
  }
  return take_opened(mount, open_member(file, member, mount.partition), error, mounted);
}

std::unique_ptr<dos_drive> open_mount(const host_mount& mount, std::string& error,
                                      mounted_drive& mounted) {
  mounted = {mount.letter, "host", mount.path, 0, {}};
  struct stat status;
  if (stat(mount.path.c_str(), &status) != 0) {
    if (errno == ENOTDIR) return open_member_mount(mount, error, mounted);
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
    return make_host_drive(mount.path);
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    error = mount_error(mount, "not a directory or a disk image");
    return nullptr;
  }
  // A file told by what it holds, never by its name.
  return take_opened(mount, open_image_file(mount.path, mount.partition), error, mounted);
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
