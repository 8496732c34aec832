// Finding the volume in an image: bare volumes, MBR disks with primary and logical partitions,
// and the reasons an image is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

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
  EXPECT_EQ(open_error(disk.path, 3), "partition 3 is an extended partition");
  EXPECT_EQ(open_error(disk.path, 4), "no partition 4 (the disk has partitions 1, 2, 3 and 5)");
  EXPECT_EQ(open_error(disk.path, 6), "no partition 6 (the disk has partitions 1, 2, 3 and 5)");
  EXPECT_EQ(open_error(disk.path, -1), "no such partition");
}

TEST(FatPartitions, TheFirstFatPartitionIsTheDefault) {
  temp_dir place;
  test_disk disk = disk_with_named_volumes(place, "83");  // a Linux partition first
  EXPECT_EQ(open_error(disk.path, 1), "partition 1 (type 0x83) is not a FAT partition");
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 0), (list{"TWO.COM"}));
}

TEST(FatPartitions, ABareVolumeHasNoPartitions) {
  temp_dir place;
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  image.add_file("/A.COM");
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"A.COM"}));
  EXPECT_EQ(open_error(image.path(), 1), "no partition 1 (the image is a bare FAT volume)");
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

TEST(FatPartitions, DisksOf4096ByteSectors) {
  // sfdisk counts in 512-byte sectors on a file, so the tables are made on a scratch image with
  // the numbers of a 4096-byte disk, then copied to their sectors of that disk.
  temp_dir place;
  const std::string scratch = place.make_file("scratch.img");
  ASSERT_EQ(truncate(scratch.c_str(), 8 << 20), 0);
  run_tool(place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", scratch},
           "label: dos\nunit: sectors\n"
           "start=256, size=4096, type=6\n"
           "start=4352, size=8192, type=5\n"
           "start=4608, size=4096, type=e\n");
  const std::string tables = read_bytes(scratch);
  const std::string path = place.make_file("disk.img");
  ASSERT_EQ(truncate(path.c_str(), 48 << 20), 0);
  std::fstream disk(path, std::ios::in | std::ios::out | std::ios::binary);
  disk.seekp(0).write(tables.data(), 512);
  disk.seekp(4352 * 4096).write(tables.data() + 4352 * 512, 512);
  disk.close();
  for (const char* offset : {"--offset=256", "--offset=4608"}) {
    run_tool(place, {"mkfs.fat", "-S", "4096", offset, "-F", "16", "-s", "1", path, "16384"});
  }
  fat_image(place, path, 256 * 4096).add_file("/ONE.COM");
  fat_image(place, path, 4608 * 4096).add_file("/FIVE.COM");
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 1), (list{"ONE.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 5), (list{"FIVE.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 0), (list{"ONE.COM"}));
  EXPECT_EQ(open_error(path, 2), "partition 2 is an extended partition");
  EXPECT_EQ(open_error(path, 6), "no partition 6 (the disk has 2)");
}

}  // namespace
