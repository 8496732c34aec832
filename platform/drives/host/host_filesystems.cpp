#include "platform/drives/host/host_filesystems.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/base/pseudo_filesystems.h"

bool is_pseudo_mount_point(int directory_fd, const char* name, dev_t device) {
  int fd = openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs filesystem;
  bool known = fstatfs(fd, &filesystem) == 0;
  close(fd);
  return known && is_pseudo_filesystem(static_cast<unsigned long>(filesystem.f_type), device);
}
