// What the container readers of VHDX, QED, Parallels and CHD images share: the first of
// several names an image gives for its parent that can be found, and a parent known only by
// what it holds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/container/container_io.h"

/// Opens, as open_related does, the first of `names` (as the image records them, the most
/// exact first) that the image's place holds; none: "`what` NAME: " and recorded_file_refusal.
bool open_first_held(const container_file& file, const std::vector<std::string>& names,
                     const std::string& what, std::unique_ptr<disk_image>& image,
                     std::string& reason);

/// Opens, as open_related does, the first file of the image's place (in name order) whose
/// bytes `matches` accepts; none: "`what`: not found beside the image".
bool open_first_matching(const container_file& file,
                         const std::function<bool(const byte_source&)>& matches,
                         const std::string& what, std::unique_ptr<disk_image>& image,
                         std::string& reason);
