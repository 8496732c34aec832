#include "platform/drives/host/host_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Cleared once the kernel (or a sandbox's filter) turns openat2 down; the steps then do.
std::atomic<bool> have_openat2{true};

anchor_ptr adopt(int fd) {
  if (fd < 0) return nullptr;
  try {
    return std::make_shared<const host_anchor>(fd);
  } catch (...) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
}

int open_step(int at_fd, const std::string& name, int flags) {
  const char* path = name.empty() ? "." : name.c_str();
  int fd;
  do {
    fd = openat(at_fd, path, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

host_anchor::~host_anchor() {
  if (fd >= 0) close(fd);
}

anchor_ptr open_anchor(int base_fd, const char* path) {
  return adopt(openat(base_fd, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

int open_beneath_by_steps(int anchor_fd, const std::string& below, int flags) {
  // O_PATH with O_NOFOLLOW and O_DIRECTORY refuses a link (ENOTDIR), and needs only search
  // permission, as the path walk it stands for.
  int at = anchor_fd;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = below.find('/', start);
    bool last = end == std::string::npos;
    std::string name = below.substr(start, last ? std::string::npos : end - start);
    int fd = open_step(at, name, last ? flags : O_PATH);
    int error = errno;
    if (at != anchor_fd) close(at);
    if (fd < 0 || last) {
      errno = error;
      return fd;
    }
    at = fd;
    start = end + 1;
  }
}

int open_beneath(const host_anchor& anchor, const std::string& below, int flags) {
  if (have_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const char* path = below.empty() ? "." : below.c_str();
    long fd;
    do {
      fd = syscall(SYS_openat2, anchor.fd, path, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    have_openat2.store(false, std::memory_order_relaxed);
  }
  return open_beneath_by_steps(anchor.fd, below, flags);
}

anchor_ptr open_typed_child(const host_anchor& anchor, const std::string& below,
                            const std::string& name) {
  int parent = open_beneath(anchor, below, O_PATH);
  if (parent < 0) return nullptr;
  int fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int error = errno;
  close(parent);
  errno = error;
  return adopt(fd);
}
