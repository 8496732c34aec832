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

/// The partitions of `image` and their types, for a disk that holds no FAT volume: "partition 1
/// is type 0x83", "partitions 1 and 2 are types 0x83 and 0x82"; "" without a partition table or
/// without partitions.
std::string partition_types(const disk_image& image);
