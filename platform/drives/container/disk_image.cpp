// Raw images, and telling a container from a raw image by what the file holds.
#include "platform/drives/container/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/printable.h"
#include "platform/drives/container/container_io.h"

namespace {

// A parent of a parent of ... this deep is taken for a loop the file identities missed.
constexpr std::size_t max_chain_files = 16;

container_open detect(const container_file& file, std::unique_ptr<disk_image>& image,
                      std::string& reason) {
  // VHD comes last: its footer is the only signature not at the start of the file.
  for (auto* reader : {open_qcow2, open_vmdk, open_vdi, open_imd, open_vhd}) {
    const container_open result = reader(file, image, reason);
    if (result != container_open::not_container) return result;
  }
  return container_open::not_container;
}

std::pair<std::uint64_t, std::uint64_t> identity(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Why `fd` cannot be a parent in `chain`, or empty.
std::string chain_refusal(int fd, const open_chain& chain, struct stat& status) {
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) return "not a disk image";
  if (std::find(chain.files.begin(), chain.files.end(), identity(status)) != chain.files.end()) {
    return "loop of backing files";
  }
  if (chain.files.size() >= max_chain_files) return "too many backing files";
  return "";
}

}  // namespace

bool open_related(const std::string& resolved, const std::string& what, const std::string& name,
                  open_chain& chain, std::unique_ptr<disk_image>& image, std::string& reason) {
  const std::string prefix = what + " " + printable_text(name) + ": ";
  const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = prefix + std::strerror(errno);
    return false;
  }
  struct stat status;
  std::string refusal = chain_refusal(fd, chain, status);
  container_open result = container_open::failed;
  if (refusal.empty()) {
    chain.files.push_back(identity(status));
    result = detect({fd, file_bytes(fd), resolved.c_str(), chain}, image, refusal);
    chain.files.pop_back();
  }
  if (result == container_open::not_container) image = make_raw_image(fd, file_bytes(fd));
  if (result != container_open::failed) return true;
  close(fd);
  reason = prefix + refusal;
  return false;
}

container_open open_container(int fd, const char* path, std::unique_ptr<disk_image>& image,
                              std::string& reason) {
  open_chain chain;
  struct stat status;
  if (fstat(fd, &status) == 0) chain.files.push_back(identity(status));
  return detect({fd, file_bytes(fd), path, chain}, image, reason);
}

container_open open_disk_image(const char* path, std::unique_ptr<disk_image>& image,
                               std::string& reason) {
  // Non-blocking, so that a fifo given by mistake cannot stall the open.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return container_open::failed;
  }
  const container_open result = open_container(fd, path, image, reason);
  if (result == container_open::not_container) image = make_raw_image(fd, file_bytes(fd));
  if (result == container_open::failed) close(fd);
  return result;
}
