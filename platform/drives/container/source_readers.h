// The container readers that take their image as a byte source: VHDX, QED, Parallels, CHD. A
// file an image names (a parent or backing file) or knows by its content (a CHD's parent) is
// opened through the caller's `related_files`, so the reader never learns where its bytes
// come from.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"
#include "platform/drives/container/disk_image.h"

struct related_files {
  /// Opens the first of `names` (as the image records them, the most exact first) that can be
  /// found, as a disk image; on failure `reason` is "`what` NAME: why".
  std::function<bool(const std::vector<std::string>& names, const std::string& what,
                     std::unique_ptr<disk_image>& image, std::string& reason)>
      open_named;
  /// Opens, as a disk image, the first file beside the image (in name order) whose bytes
  /// `matches` accepts; on failure `reason` is "`what`: why".
  std::function<bool(const std::function<bool(const byte_source&)>& matches,
                     const std::string& what, std::unique_ptr<disk_image>& image,
                     std::string& reason)>
      open_matching;
};

/// Each reader: not_container when `source` lacks its signature; failed with `reason` naming
/// the format and the fault; opened with `image` reading through `source`.
container_open open_vhdx(const source_ptr& source, const related_files& related,
                         std::unique_ptr<disk_image>& image, std::string& reason);
container_open open_qed(const source_ptr& source, const related_files& related,
                        std::unique_ptr<disk_image>& image, std::string& reason);
container_open open_parallels(const source_ptr& source, const related_files& related,
                              std::unique_ptr<disk_image>& image, std::string& reason);
container_open open_chd(const source_ptr& source, const related_files& related,
                        std::unique_ptr<disk_image>& image, std::string& reason);

struct container_file;
/// Tries the readers above on `file`; on success the image owns file.fd.
container_open open_source_formats(const container_file& file, std::unique_ptr<disk_image>& image,
                                   std::string& reason);
