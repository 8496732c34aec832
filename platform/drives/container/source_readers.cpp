// The readers over byte sources, reached from the descriptor-based container chain.
#include "platform/drives/container/source_readers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/drives/container/container_io.h"

namespace {

bool open_first_named(const container_file& file, const std::vector<std::string>& names,
                      const std::string& what, std::unique_ptr<disk_image>& image,
                      std::string& reason) {
  for (const std::string& name : names) {
    const std::string resolved = beside(file.path, name);
    if (!name.empty() && access(resolved.c_str(), F_OK) == 0) {
      return open_related(resolved, what, name, file.chain, image, reason);
    }
  }
  reason = what + " " + printable(names.empty() ? "(unnamed)" : names.front()) +
           ": No such file or directory";
  return false;
}

// The regular files in the folder of `path`, by name.
std::vector<std::string> files_beside(const char* path) {
  const std::string folder = beside(path, ".");
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) names.push_back(entry->d_name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool open_first_matching(const container_file& file,
                         const std::function<bool(const byte_source&)>& matches,
                         const std::string& what, std::unique_ptr<disk_image>& image,
                         std::string& reason) {
  for (const std::string& name : files_beside(file.path)) {
    const std::string resolved = beside(file.path, name);
    const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      continue;
    }
    const source_ptr candidate = make_file_source(fd, static_cast<std::uint64_t>(status.st_size));
    if (matches(*candidate)) return open_related(resolved, what, name, file.chain, image, reason);
  }
  reason = what + ": not found beside the image";
  return false;
}

}  // namespace

container_open open_source_formats(const container_file& file, std::unique_ptr<disk_image>& image,
                                   std::string& reason) {
  // The source takes a descriptor of its own, so that the caller's stays open when no reader
  // takes the file.
  const int own = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return container_open::not_container;
  const source_ptr source = make_file_source(own, file.bytes);
  related_files related;
  related.open_named = [&file](const std::vector<std::string>& names, const std::string& what,
                               std::unique_ptr<disk_image>& parent, std::string& why) {
    return open_first_named(file, names, what, parent, why);
  };
  related.open_matching = [&file](const std::function<bool(const byte_source&)>& matches,
                                  const std::string& what, std::unique_ptr<disk_image>& parent,
                                  std::string& why) {
    return open_first_matching(file, matches, what, parent, why);
  };
  for (auto* reader : {open_vhdx, open_qed, open_parallels, open_chd}) {
    const container_open result = reader(source, related, image, reason);
    if (result == container_open::not_container) continue;
    if (result == container_open::opened) close(file.fd);
    return result;
  }
  return container_open::not_container;
}
