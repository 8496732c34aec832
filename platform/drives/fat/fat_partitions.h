// Finding the FAT volume in an image: a bare volume ("superfloppy") or a partition of an MBR
// disk, primary (1-4, the slots of the table) or logical (5 and up, in the order of the chain of
// extended boot records).
#pragma once

#include <string>

#include "platform/drives/fat/fat_volume.h"

enum class volume_search { found, no_partition, not_fat };

/// Locates `partition` in `image`: with 0 the bare volume, or the first FAT partition of a
/// partitioned disk. A partition that exists but is not of a FAT type or holds no valid FAT
/// volume is `not_fat`.
/// Without a volume, `reason` (when given) says what is wrong with the partition asked for:
/// "partition 3 is an extended partition", "no partition 7 (the disk has 2)".
volume_search locate_volume(const disk_image& image, int partition, fat_layout& layout,
                            std::string* reason = nullptr);
