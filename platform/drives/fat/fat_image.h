// Opening an image file as a FAT drive: the file is only ever opened for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/dos_drive.h"

/// The drive for the FAT volume in the image file at `path`: partition `partition` (1-4
/// primary, 5 and up logical), or with 0 the first FAT partition of a partitioned disk or the
/// bare volume itself. On failure returns nullptr with `reason` set to the text the mount error
/// shows ("not a FAT volume", "no such partition", or the system's reason for an unreadable file).
/// `found` (when given) gets the number of the partition opened, 0 for a bare volume.
std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason,
                                          int* found = nullptr);

/// open_fat_image for an image already open on `fd`, which the drive (or, on failure, this
/// call) closes.
std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found = nullptr);
