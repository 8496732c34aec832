// Finding the volume in an image: bare volumes, MBR disks with primary and logical partitions,
// and the reasons an image is refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/fat_tools.h"

namespace {

using list = std::vector<std::string>;

// Each volume of the disk holds one file named after its partition.
test_disk disk_with_named_volumes(const temp_dir& place, const std::string& first_type = "1") {
  test_disk disk = make_partitioned_disk(place, first_type);
  const char* files[3] = {"/ONE.COM", "/TWO.COM", "/FIVE.COM"};
  for (int i = 0; i < 3; ++i) fat_image(place, disk.path, disk.offsets[i]).add_file(files[i]);
  return disk;
}

TEST(FatPartitions, EachNumberOpensItsOwnVolumeAndZeroTheFirst) {
  temp_dir place;
  test_disk disk = disk_with_named_volumes(place);
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 1), (list{"ONE.COM"}));
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 2), (list{"TWO.COM"}));
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 5), (list{"FIVE.COM"}));
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 0), (list{"ONE.COM"}));
}

TEST(FatPartitions, NumbersWithoutAVolume) {
  temp_dir place;
  test_disk disk = disk_with_named_volumes(place);
  EXPECT_EQ(open_error(disk.path, 3), "not a FAT volume");  // the extended partition itself
  EXPECT_EQ(open_error(disk.path, 4), "no such partition");
  EXPECT_EQ(open_error(disk.path, 6), "no such partition");
  EXPECT_EQ(open_error(disk.path, -1), "no such partition");
}

TEST(FatPartitions, TheFirstFatPartitionIsTheDefault) {
  temp_dir place;
  test_disk disk = disk_with_named_volumes(place, "83");  // a Linux partition first
  EXPECT_EQ(open_error(disk.path, 1), "not a FAT volume");
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 0), (list{"TWO.COM"}));
}

TEST(FatPartitions, ABareVolumeHasNoPartitions) {
  temp_dir place;
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  image.add_file("/A.COM");
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"A.COM"}));
  EXPECT_EQ(open_error(image.path(), 1), "no such partition");
}

TEST(FatPartitions, FilesThatAreNoImage) {
  temp_dir place;
  std::string random(4096, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 7919 >> 3);
  EXPECT_EQ(open_error(place.path() + "/missing.img"), std::strerror(ENOENT));
  EXPECT_EQ(open_error(place.make_dir("folder")), std::strerror(EISDIR));
  EXPECT_EQ(open_error(place.make_file("empty.img")), "not a FAT volume");
  EXPECT_EQ(open_error(place.make_file("short.img", "\xEB\x3C\x90")), "not a FAT volume");
  EXPECT_EQ(open_error(place.make_file("random.img", random)), "not a FAT volume");
}

}  // namespace
