#include "platform/base/source_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/file_io.h"
#include "platform/base/pseudo_filesystems.h"

namespace {

bool is_disk_file(const struct stat& status, const struct statfs& filesystem) {
  return S_ISREG(status.st_mode) &&
         !is_pseudo_filesystem(static_cast<unsigned long>(filesystem.f_type), status.st_dev);
}

// Looked at before the open, so that no device, fifo or pseudo file is opened at all (an open
// may have effects of its own); links are followed, and what they lead to is what counts.
bool is_disk_file_at(const std::string& path) {
  struct stat status;
  struct statfs filesystem;
  return stat(path.c_str(), &status) == 0 && statfs(path.c_str(), &filesystem) == 0 &&
         is_disk_file(status, filesystem);
}

class host_place final : public source_place {
 public:
  // `typed`: the user named the file (--mount), who may name a disk itself; otherwise an
  // image named it, which may name only a regular file on a disk filesystem.
  host_place(std::string folder, bool typed) : folder_(std::move(folder)), typed_(typed) {}
  bool open(const std::string& name, placed_file& file, std::string& reason) const override;
  bool holds(const std::string& name) const override { return is_disk_file_at(path_of(name)); }
  std::vector<std::string> names() const override;

 private:
  std::string path_of(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : folder_ + name;
  }
  bool open_recorded(const std::string& path, int& fd, struct stat& status,
                     std::string& reason) const;
  std::string folder_;
  bool typed_;
};

// The folder part of `path`, up to and with its last '/'; "" when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Opens the file an image names, checked before the open and again on the descriptor (the
// path may have been changed between the two).
bool host_place::open_recorded(const std::string& path, int& fd, struct stat& status,
                               std::string& reason) const {
  reason = recorded_file_refusal;
  if (!is_disk_file_at(path)) return false;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct statfs filesystem;
  if (fstat(fd, &status) == 0 && fstatfs(fd, &filesystem) == 0 && is_disk_file(status, filesystem))
    return true;
  close(fd);
  return false;
}

std::vector<std::string> host_place::names() const {
  std::vector<std::string> found;
  DIR* listing = opendir(folder_.empty() ? "." : folder_.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) found.push_back(entry->d_name);
  }
  closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

bool host_place::open(const std::string& name, placed_file& file, std::string& reason) const {
  const std::string path = path_of(name);
  int fd = -1;
  struct stat status;
  if (!typed_) {
    if (!open_recorded(path, fd, status, reason)) return false;
  } else {
    // Non-blocking, so that a fifo named by mistake cannot stall the open; reads of a regular
    // file or a disk are unaffected.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || fstat(fd, &status) != 0) {
      reason = std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
  }
  file = {};
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  file.place = make_host_place(folder_of(path));
  file.name = path.substr(folder_of(path).size());
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    file.source = make_file_source(fd, file_bytes(fd));
  } else {
    close(fd);
  }
  return true;
}

}  // namespace

std::shared_ptr<const source_place> make_host_place(std::string folder) {
  return std::make_shared<host_place>(std::move(folder), false);
}

bool open_host_file(const std::string& path, placed_file& file, std::string& reason) {
  return host_place("", true).open(path, file, reason);
}
