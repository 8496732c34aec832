// Disks whose FAT volumes a plain MBR table does not name: GPT disks (behind their protective
// MBR, the backup table when the primary is damaged) and the hidden and EFI MBR types.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/opener/opener.h"
#include "tests/fat_tools.h"

namespace {

// Why the image cannot be mounted, as the mount error says it.
std::string mount_reason(const std::string& path) {
  const opened_image opened = open_image_file(path, 0);
  return opened.status == open_status::opened ? "opened" : opened.reason;
}

using list = std::vector<std::string>;

constexpr std::uint64_t sector = 512;
constexpr std::uint64_t disk_sectors = 40960;  // 20 MiB

class mbr_type : public testing::TestWithParam<const char*> {};

TEST_P(mbr_type, ItsFatPartitionIsFoundWithoutAsking) {
  temp_dir place;
  const std::string path = place.make_file("disk.img");
  ASSERT_EQ(truncate(path.c_str(), disk_sectors * sector), 0);
  run_tool(
      place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path},
      std::string("label: dos\nunit: sectors\nstart=2048, size=16384, type=") + GetParam() + "\n");
  run_tool(place, {"mkfs.fat", "--offset=2048", "-F", "16", "-s", "1", path, "8192"});
  fat_image(place, path, 2048 * sector).add_file("/GAME.COM");
  EXPECT_EQ(names(path, "A:\\*.*"), (list{"GAME.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 1), (list{"GAME.COM"}));
}

INSTANTIATE_TEST_SUITE_P(FatPartitions, mbr_type,
                         testing::Values("ef", "11", "14", "16", "1b", "1c", "1e"),
                         [](const auto& info) { return std::string("type_") + info.param; });

TEST(FatPartitions, AnMbrDiskWithoutFatSaysSo) {
  temp_dir place;
  const std::string path = place.make_file("disk.img");
  ASSERT_EQ(truncate(path.c_str(), disk_sectors * sector), 0);
  run_tool(place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path},
           "label: dos\nunit: sectors\nstart=2048, size=16384, type=83\n");
  EXPECT_EQ(mount_reason(path), "disk image with no FAT partition (partition 1 is type 0x83)");
}

// Partition 1 Linux, 2 Microsoft basic data, 3 EFI system; each FAT volume holds one file
// named after its partition.
std::string make_gpt_disk(const temp_dir& place) {
  const std::string path = place.make_file("gpt.img");
  EXPECT_EQ(truncate(path.c_str(), disk_sectors * sector), 0);
  run_tool(place, {"sgdisk", "-n", "1:2048:6143", "-t", "1:8300", "-n", "2:6144:22527", "-t",
                   "2:0700", "-n", "3:22528:38911", "-t", "3:ef00", path});
  run_tool(place, {"mkfs.fat", "--offset=6144", "-F", "16", "-s", "1", path, "8192"});
  run_tool(place, {"mkfs.fat", "--offset=22528", "-F", "16", "-s", "1", path, "8192"});
  fat_image(place, path, 6144 * sector).add_file("/TWO.COM");
  fat_image(place, path, 22528 * sector).add_file("/THREE.COM");
  return path;
}

TEST(FatPartitions, AGptDiskNumbersItsSlotsInTableOrder) {
  temp_dir place;
  const std::string path = make_gpt_disk(place);
  EXPECT_EQ(names(path, "A:\\*.*"), (list{"TWO.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 2), (list{"TWO.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16, 3), (list{"THREE.COM"}));
  EXPECT_EQ(open_error(path, 1),
            "partition 1 (type 0FC63DAF-8483-4772-8E79-3D69D8477DE4) is not a FAT partition");
  EXPECT_EQ(open_error(path, 4), "no partition 4 (the disk has 3)");
}

// A change to the GPT disk's bytes and the volume it must then give.
struct gpt_damage {
  const char* name;
  std::vector<std::uint64_t> offsets;  // each byte there is inverted
  const char* expected;                // the file listed, or the refusal
};

class damaged_gpt : public testing::TestWithParam<gpt_damage> {};

TEST_P(damaged_gpt, FallsBackToTheBackupOrRefuses) {
  temp_dir place;
  const std::string path = make_gpt_disk(place);
  std::string bytes = read_bytes(path);
  for (std::uint64_t offset : GetParam().offsets) bytes[offset] = static_cast<char>(~bytes[offset]);
  write_bytes(path, bytes);
  const std::string expected = GetParam().expected;
  if (expected.ends_with(".COM")) {
    EXPECT_EQ(names(path, "A:\\*.*"), (list{expected}));
  } else {
    EXPECT_EQ(mount_reason(path), expected);
  }
}

constexpr std::uint64_t backup_header = (disk_sectors - 1) * sector;
constexpr std::uint64_t backup_entries = (disk_sectors - 33) * sector;

INSTANTIATE_TEST_SUITE_P(
    FatPartitions, damaged_gpt,
    testing::Values(gpt_damage{"primary_signature", {sector}, "TWO.COM"},
                    gpt_damage{"primary_header_checksum", {sector + 40}, "TWO.COM"},
                    gpt_damage{"primary_entries_checksum", {2 * sector + 128 + 40}, "TWO.COM"},
                    gpt_damage{"backup_only", {backup_header + 40, backup_entries}, "TWO.COM"},
                    gpt_damage{"both_headers",
                               {sector + 40, backup_header + 40},
                               "disk image with no FAT partition (partition 1 is type 0xEE)"},
                    gpt_damage{"both_entry_arrays",
                               {2 * sector + 8, backup_entries + 8},
                               "disk image with no FAT partition (partition 1 is type 0xEE)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
