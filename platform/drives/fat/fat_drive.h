// platform/drives/fat/: FAT image drives: the image file, its partitions, the volume, the drive.
//
// The dos_drive over a FAT volume in an image file.
#pragma once

#include <memory>

#include "platform/drives/fat/fat_volume.h"
#include "platform/kernel/dos_drive.h"

/// The drive over the volume `layout` describes in `image`.
std::unique_ptr<dos_drive> make_fat_drive(std::unique_ptr<disk_image> image,
                                          const fat_layout& layout);
