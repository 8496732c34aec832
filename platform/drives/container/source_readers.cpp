#include "platform/drives/container/source_readers.h"

#include "platform/base/printable.h"

bool open_first_held(const container_file& file, const std::vector<std::string>& names,
                     const std::string& what, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  for (const std::string& name : names) {
    if (!name.empty() && file.place.holds(name)) {
      return open_related(file, what, name, image, reason);
    }
  }
  reason = what + " " + printable_text(names.empty() ? "(unnamed)" : names.front()) + ": " +
           recorded_file_refusal;
  return false;
}

bool open_first_matching(const container_file& file,
                         const std::function<bool(const byte_source&)>& matches,
                         const std::string& what, std::unique_ptr<disk_image>& image,
                         std::string& reason) {
  for (const std::string& name : file.place.names()) {
    placed_file candidate;
    std::string why;
    if (!file.place.open(name, candidate, why) || candidate.source == nullptr) continue;
    if (matches(*candidate.source)) return open_related(file, what, name, image, reason);
  }
  reason = what + ": not found beside the image";
  return false;
}
