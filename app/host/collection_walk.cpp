#include "app/host/collection_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/host/collection_listing.h"
#include "platform/base/pseudo_filesystems.h"

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool walk_directory(const listed_directory& listed, const std::string& path,
                    const piece_taker& take) {
  bool going_on = true;
  for (const walk_step& step : listed.steps) {
    if (step.action != walk_step::below) {
      const auto kind =
          step.action == walk_step::file ? collection_item::file : collection_item::directory;
      going_on = take({kind, joined(path, step.key)});
    } else {
      const std::string name = step.key.substr(0, step.key.size() - 1);
      const listed_directory child = read_directory(listed.fd, name);
      // One that cannot be opened gives no steps; its own scan has said why.
      if (child.fd >= 0) {
        going_on = walk_directory(child, joined(path, name), take);
        close(child.fd);
      }
    }
    if (!going_on) break;
  }
  return going_on;
}

}  // namespace

bool check_collection_path(const std::string& path, std::string& error) {
  struct stat status;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = "cannot read collection " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) return true;
  error = "cannot read collection " + path + ": not a directory or a regular file";
  return false;
}

bool walk_collection(const std::string& path, const piece_taker& take) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    return take({collection_item::file, path});  // gone since the check: its scan says so
  }
  bool going_on = true;
  // A PATH on a pseudo filesystem holds no programs, as one met below another PATH does not.
  struct statfs filesystem;
  if (S_ISDIR(status.st_mode) && fstatfs(fd, &filesystem) == 0 &&
      is_pseudo_filesystem(static_cast<unsigned long>(filesystem.f_type), status.st_dev)) {
    close(fd);
    return true;
  }
  if (S_ISDIR(status.st_mode)) {
    going_on = take({collection_item::directory, path});
    if (going_on) {
      const listed_directory top = read_directory(fd, ".");
      if (top.fd >= 0) {
        going_on = walk_directory(top, path, take);
        close(top.fd);
      }
    }
  } else if (S_ISREG(status.st_mode)) {
    going_on = take({collection_item::file, path, true});
  }
  close(fd);
  return going_on;
}
