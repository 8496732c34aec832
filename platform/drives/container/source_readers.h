// The container readers that take their image as a byte source: VHDX, QED, Parallels. A file
// an image names (a parent or backing file) is opened through the caller's `related_opener`,
// so the reader never learns where its bytes come from.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"
#include "platform/drives/container/disk_image.h"

/// Opens the first of `names` (as the image records them, the most exact first) that can be
/// found, as a disk image; on failure `reason` is "`what` NAME: why".
using related_opener =
    std::function<bool(const std::vector<std::string>& names, const std::string& what,
                       std::unique_ptr<disk_image>& image, std::string& reason)>;

/// Each reader: not_container when `source` lacks its signature; failed with `reason` naming
/// the format and the fault; opened with `image` reading through `source`.
container_open open_vhdx(const source_ptr& source, const related_opener& related,
                         std::unique_ptr<disk_image>& image, std::string& reason);
container_open open_qed(const source_ptr& source, const related_opener& related,
                        std::unique_ptr<disk_image>& image, std::string& reason);
container_open open_parallels(const source_ptr& source, const related_opener& related,
                              std::unique_ptr<disk_image>& image, std::string& reason);

struct container_file;
/// Tries the readers above on `file`; on success the image owns file.fd.
container_open open_source_formats(const container_file& file, std::unique_ptr<disk_image>& image,
                                   std::string& reason);
