// The container layer under the FAT drive: an emulator's disk image (VHD, qcow2, VMDK, VDI,
// IMD, Teledisk) read as the plain disk it holds. Every reader is read-only and trusts nothing
// the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/disk_image.h"
#include "platform/base/open_status.h"
#include "platform/base/source_place.h"

class inflate_cache;

/// Opens `file` (read-only; its source non-null) as a container told from its content: VHD
/// footer, qcow2, VMDK (sparse header, or a text descriptor naming a flat extent), VDI, IMD
/// or Teledisk header. A parent / backing file / extent is found through `file.place`.
/// not_this_kind: none of these signatures (the caller treats the file as raw). failed: a container
/// that is damaged or uses a feature not supported; `reason` is then the text of the one-line mount
/// error. A new format is one reader and one line in the list of readers container_open.cpp tries.
/// The images share `cache` when one is given (so that its account can be watched), else one
/// of their own.
open_status open_container(const placed_file& file, std::unique_ptr<disk_image>& image,
                           std::string& reason, std::shared_ptr<inflate_cache> cache = {});

/// Opens the host file at `path` read-only as a container, or (not_this_kind) as a raw image;
/// `image` is set unless it failed.
open_status open_disk_image(const char* path, std::unique_ptr<disk_image>& image,
                            std::string& reason);
