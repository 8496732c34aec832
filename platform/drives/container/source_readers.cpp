// The readers over byte sources, reached from the descriptor-based container chain.
#include "platform/drives/container/source_readers.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/drives/container/container_io.h"

container_open open_source_formats(const container_file& file, std::unique_ptr<disk_image>& image,
                                   std::string& reason) {
  // The source takes a descriptor of its own, so that the caller's stays open when no reader
  // takes the file.
  const int own = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return container_open::not_container;
  const source_ptr source = make_file_source(own, file.bytes);
  const related_opener related = [&file](const std::vector<std::string>& names,
                                         const std::string& what,
                                         std::unique_ptr<disk_image>& parent, std::string& why) {
    for (const std::string& name : names) {
      const std::string resolved = beside(file.path, name);
      if (!name.empty() && access(resolved.c_str(), F_OK) == 0) {
        return open_related(resolved, what, name, file.chain, parent, why);
      }
    }
    why = what + " " + printable(names.empty() ? "(unnamed)" : names.front()) +
          ": No such file or directory";
    return false;
  };
  for (auto* reader : {open_vhdx, open_qed, open_parallels}) {
    const container_open result = reader(source, related, image, reason);
    if (result == container_open::not_container) continue;
    if (result == container_open::opened) close(file.fd);
    return result;
  }
  return container_open::not_container;
}
