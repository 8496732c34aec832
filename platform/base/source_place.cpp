#include "platform/base/source_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/file_io.h"

namespace {

class host_place final : public source_place {
 public:
  explicit host_place(std::string folder) : folder_(std::move(folder)) {}
  bool open(const std::string& name, placed_file& file, std::string& reason) const override;
  bool holds(const std::string& name) const override {
    return access(path_of(name).c_str(), F_OK) == 0;
  }

 private:
  std::string path_of(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : folder_ + name;
  }
  std::string folder_;
};

// The folder part of `path`, up to and with its last '/'; "" when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool host_place::open(const std::string& name, placed_file& file, std::string& reason) const {
  const std::string path = path_of(name);
  // Non-blocking, so that a fifo named by mistake cannot stall the open; reads of a regular
  // file or a disk are unaffected.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  file = {};
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  file.place = make_host_place(folder_of(path));
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    file.source = make_file_source(fd, file_bytes(fd));
  } else {
    close(fd);
  }
  return true;
}

}  // namespace

std::shared_ptr<const source_place> make_host_place(std::string folder) {
  return std::make_shared<host_place>(std::move(folder));
}

bool open_host_file(const std::string& path, placed_file& file, std::string& reason) {
  return host_place("").open(path, file, reason);
}
