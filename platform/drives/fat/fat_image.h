// Opening an image as a FAT drive: the file is only ever opened for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/base/disk_image.h"
#include "platform/base/open_status.h"
#include "platform/kernel/dos_drive.h"

/// The drive for the FAT volume on `image`: partition `partition` (1-4 primary, 5 and up
/// logical), or with 0 the first FAT partition of a partitioned disk or the bare volume itself.
/// not_this_kind: a raw image that is neither a FAT volume nor a disk holding one. failed:
/// `reason` says what is wrong (a missing partition, a container holding no FAT volume).
/// `found` (when given) gets the number of the partition opened, 0 for a bare volume.
open_status find_fat_drive(std::unique_ptr<disk_image> image, int partition,
                           std::unique_ptr<dos_drive>& drive, std::string& reason,
                           int* found = nullptr);

/// The drive for the FAT volume in the host image file at `path`, raw or in an emulator's
/// container (told from its content), chosen as find_fat_drive chooses it. On failure returns
/// nullptr with `reason` set: "not a FAT volume" when the file is neither a container nor a raw
/// FAT disk, or what is wrong (a damaged container, a missing partition, the system's reason
/// for an unreadable file).
std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason,
                                          int* found = nullptr);

/// open_fat_image for an image already open on `fd`, which the drive (or, on failure, this
/// call) closes. The files a container names are looked for in the working directory.
std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found = nullptr);
