// Opening an image file as a FAT drive: the file is only ever opened for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/base/disk_image.h"
#include "platform/kernel/dos_drive.h"

/// The drive for the FAT volume in the image file at `path`, raw or in an emulator's container
/// (told from its content): partition `partition` (1-4 primary, 5 and up logical), or with 0
/// the first FAT partition of a partitioned disk or the bare volume itself. On failure returns
/// nullptr with `reason` set to the text the mount error shows: "not a FAT volume" when the file
/// is neither a container nor a raw FAT disk, or what is wrong (a damaged container, a missing
/// partition, the system's reason for an unreadable file). `found` (when given) gets the number
/// of the partition opened, 0 for a bare volume.
std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason,
                                          int* found = nullptr);

/// open_fat_image for an image already open on `fd`, which the drive (or, on failure, this
/// call) closes. A container's parents cannot be found from here.
std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found = nullptr);

/// The drive for the FAT volume on `image`, chosen as open_fat_image chooses it.
std::unique_ptr<dos_drive> open_fat_disk(std::unique_ptr<disk_image> image, int partition,
                                         std::string& reason, int* found = nullptr);
