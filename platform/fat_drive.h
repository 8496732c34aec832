// The dos_drive over a FAT volume in an image file.
#pragma once

#include <memory>
#include <string>

#include "platform/dos_drive.h"
#include "platform/fat_volume.h"

/// The drive over the volume `layout` describes in `image`.
std::unique_ptr<dos_drive> make_fat_drive(std::unique_ptr<image_file> image,
                                          const fat_layout& layout);

/// open_fat_image for an image already open on `fd`, which the drive (or, on failure, this
/// call) closes.
std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason);
