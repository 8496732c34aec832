// Damaged images: good images made by the tools, then broken on purpose. Every case must end,
// list what can be trusted, and leave the image exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/drives/fat/fat_image.h"
#include "tests/fat_tools.h"

namespace {

using list = std::vector<std::string>;

list sub_files(int from, int to) {
  list names;
  for (int i = from; i <= to; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03d.COM", i);
    names.push_back(name);
  }
  return names;
}

list operator+(list a, const list& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const list dots = {".", ".."};

// A 1.44 MB floppy with 512-byte clusters: GOOD.COM and GOOD.EXE, and SUB, whose 2 dots and 40
// files fill three clusters (16, 16 and 10 entries).
class DamagedFloppy : public ::testing::Test {
 protected:
  void SetUp() override {
    fat_image image(place, "floppy.img", 1440, {"-F", "12", "-s", "1"});
    path = image.path();
    image.add_file("/GOOD.COM");
    image.add_file("/GOOD.EXE");
    image.add_directory("/SUB");
    for (int i = 1; i <= 40; ++i) image.add_file("/SUB/" + sub_files(i, i)[0], 1);
    bytes = read_bytes(path);
    layout = layout_of(bytes);
    sub_entry = entry_offset(bytes, "SUB        ");
    clusters[0] = entry_cluster(bytes, sub_entry);
    clusters[1] = fat_entry(bytes, layout, clusters[0]);
    clusters[2] = fat_entry(bytes, layout, clusters[1]);
    ASSERT_EQ(fat_entry(bytes, layout, clusters[2]), 0xFFFu);
    ASSERT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 40));
  }

  // Writes the damaged bytes; the listings that follow must leave them unchanged.
  void damage() { write_bytes(path, bytes); }
  void TearDown() override { EXPECT_EQ(read_bytes(path), bytes) << "the image was changed"; }

  temp_dir place;
  std::string path;
  std::string bytes;
  test_layout layout;
  std::size_t sub_entry = 0;
  std::uint32_t clusters[3] = {};
};

TEST_F(DamagedFloppy, AChainLoopEndsTheDirectoryAtTheFirstRepeat) {
  set_fat_entry(bytes, layout, clusters[1], clusters[0]);
  damage();
  EXPECT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 30));
  set_fat_entry(bytes, layout, clusters[0], clusters[0]);
  damage();
  EXPECT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 14));
  EXPECT_EQ(names(path, "A:\\*.COM", 0x06), (list{"GOOD.COM"}));
}

TEST_F(DamagedFloppy, AChainEndsAtAClusterOutOfRangeFreeOrBad) {
  // The floppy has 2847 clusters, numbered 2 to 2848.
  for (std::uint32_t next : {0xB21u, 0xF00u, 0xFF0u, 0xFF7u, 0u, 1u}) {
    set_fat_entry(bytes, layout, clusters[1], next);
    damage();
    EXPECT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 30)) << next;
  }
}

TEST_F(DamagedFloppy, ADirectoryWhoseFirstClusterIsInvalidCannotBeSearched) {
  for (std::uint32_t first : {0u, 1u, 0xB21u, 0xFFFu}) {
    put_le(bytes, sub_entry + 26, 2, first);
    damage();
    EXPECT_EQ(names(path, "A:\\SUB\\*.*"), list{}) << first;
    EXPECT_EQ(names(path, "A:\\*.*"), (list{"GOOD.COM", "GOOD.EXE", "SUB"})) << first;
  }
}

TEST_F(DamagedFloppy, ATruncatedImageListsTheWholeEntriesItStillHolds) {
  // Cut in the middle of SUB's second cluster: its first 8 entries and 10 bytes of the ninth.
  std::size_t second = layout.data_offset + (clusters[1] - 2) * layout.cluster_bytes;
  bytes.resize(second + 8 * 32 + 10);
  damage();
  EXPECT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 22));
  // Cut inside the FAT: the root directory is gone as well.
  bytes.resize(layout.fat_offset + 3);
  damage();
  EXPECT_EQ(names(path, "A:\\*.*"), list{});
}

TEST_F(DamagedFloppy, ASubdirectoryThatLeadsBackUpTheTreeIsNotEntered) {
  // SUB\F001.COM becomes a directory sharing SUB's own clusters.
  std::size_t entry = entry_offset(bytes, "F001    COM", sub_entry);
  bytes[entry + 11] = 0x10;
  put_le(bytes, entry + 26, 2, clusters[0]);
  damage();
  EXPECT_EQ(names(path, "A:\\SUB\\F001.COM\\*.*"), list{});
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(path.c_str(), 0, reason);
  ASSERT_NE(drive, nullptr);
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  listing_ptr sub = open_component(*drive, root, "SUB");
  ASSERT_NE(sub, nullptr);
  listing_ptr loop = open_component(*drive, sub, "F001.COM");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->entries.empty());
  EXPECT_STREQ(loop->damage, "directory loops");
  EXPECT_EQ(open_component(*drive, sub, ".."), root);
  EXPECT_EQ(open_component(*drive, root, ".."), root);
}

TEST_F(DamagedFloppy, ADirectoryCrossLinkedWithAnotherIsEnteredOnlyThroughTheFirst) {
  // GOOD.EXE becomes a second directory on SUB's clusters: the tree cannot multiply.
  std::size_t entry = entry_offset(bytes, "GOOD    EXE");
  bytes[entry + 11] = 0x10;
  put_le(bytes, entry + 26, 2, clusters[0]);
  damage();
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(path.c_str(), 0, reason);
  ASSERT_NE(drive, nullptr);
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(open_component(*drive, root, "SUB"), nullptr);
  listing_ptr second = open_component(*drive, root, "GOOD.EXE");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->entries.empty());
  EXPECT_STREQ(second->damage, "directory loops");
  EXPECT_NE(open_component(*drive, root, "SUB"), nullptr);
}

TEST_F(DamagedFloppy, TheHighClusterWordOfFat12And16IsNotPartOfTheCluster) {
  // Older systems kept other data in the entry's bytes 20-21; only FAT32 uses them.
  put_le(bytes, sub_entry + 20, 2, 0x1234);
  damage();
  EXPECT_EQ(names(path, "A:\\SUB\\*.*"), dots + sub_files(1, 40));
}

struct boot_damage {
  const char* name;
  std::size_t offset;
  int size;
  std::uint32_t value;
};

void PrintTo(const boot_damage& c, std::ostream* out) {
  *out << c.name;
}

class DamagedBootSector : public ::testing::TestWithParam<boot_damage> {};

TEST_P(DamagedBootSector, IsNotAFatVolume) {
  temp_dir place;
  fat_image image(place, "floppy.img", 1440, {"-F", "12"});
  image.add_file("/GOOD.COM");
  std::string bytes = read_bytes(image.path());
  put_le(bytes, GetParam().offset, GetParam().size, GetParam().value);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(open_error(image.path()), "not a FAT volume");
  EXPECT_EQ(read_bytes(image.path()), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedBootSector,
    ::testing::Values(
        boot_damage{"NoJump", 0, 1, 0x00}, boot_damage{"ZeroBytesPerSector", 11, 2, 0},
        boot_damage{"BytesPerSectorNotAPowerOfTwo", 11, 2, 1000},
        boot_damage{"BytesPerSectorTooLarge", 11, 2, 8192},
        boot_damage{"ZeroSectorsPerCluster", 13, 1, 0},
        boot_damage{"SectorsPerClusterNotAPowerOfTwo", 13, 1, 3},
        boot_damage{"ZeroReservedSectors", 14, 2, 0}, boot_damage{"ZeroFats", 16, 1, 0},
        boot_damage{"ZeroTotalSectors", 19, 2, 0}, boot_damage{"ZeroFatSectors", 22, 2, 0},
        boot_damage{"MoreMetadataThanSectors", 14, 2, 0xFFFF},
        // FAT12 and FAT16 keep their root directory in a fixed area, which cannot be empty.
        boot_damage{"NoRootEntries", 17, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedFat32, RootChainLoopAndRootClusterOutOfRange) {
  temp_dir place;
  fat_image image(place, "fat32.img", 40960, {"-F", "32", "-s", "1"});
  for (int i = 1; i <= 20; ++i) image.add_file("/" + sub_files(i, i)[0], 1);
  std::string bytes = read_bytes(image.path());
  test_layout layout = layout_of(bytes);
  const std::uint32_t root = get_le(bytes, 44, 4);
  ASSERT_EQ(layout.fat_bits, 32);
  // The root's 20 entries fill two clusters; its second cluster now leads back to the first.
  std::uint32_t second = fat_entry(bytes, layout, root);
  set_fat_entry(bytes, layout, second, root);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(names(image.path(), "A:\\*.*"), sub_files(1, 20));
  // A subdirectory entry on the root's own clusters is not entered.
  std::size_t entry = entry_offset(bytes, "F001    COM");
  bytes[entry + 11] = 0x10;
  put_le(bytes, entry + 26, 2, root & 0xFFFF);
  put_le(bytes, entry + 20, 2, root >> 16);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(names(image.path(), "A:\\F001.COM\\*.*"), list{});
  put_le(bytes, 44, 4, 0x0FFFFFF0);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(open_error(image.path()), "not a FAT volume");
  EXPECT_EQ(read_bytes(image.path()), bytes);
}

TEST(DamagedFat32, OnlyTheActiveFatCountsWhenMirroringIsOff) {
  temp_dir place;
  fat_image image(place, "fat32.img", 40960, {"-F", "32", "-s", "1", "-f", "2"});
  image.add_directory("/SUB");
  for (int i = 1; i <= 40; ++i) image.add_file("/SUB/" + sub_files(i, i)[0], 1);
  std::string bytes = read_bytes(image.path());
  test_layout layout = layout_of(bytes);
  const std::uint32_t first = entry_cluster(bytes, entry_offset(bytes, "SUB        "));
  ASSERT_NE(fat_entry(bytes, layout, first), 0x0FFFFFFFu);  // SUB spans clusters
  // The first FAT loses SUB's chain; the second, made the only active one, keeps it.
  put_le(bytes, layout.fat_offset + first * 4, 4, 0x0FFFFFFF);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(names(image.path(), "A:\\SUB\\*.*"), dots + sub_files(1, 14));
  put_le(bytes, 40, 2, 0x0081);
  write_bytes(image.path(), bytes);
  EXPECT_EQ(names(image.path(), "A:\\SUB\\*.*"), dots + sub_files(1, 40));
  put_le(bytes, 40, 2, 0x0082);  // a FAT that does not exist
  write_bytes(image.path(), bytes);
  EXPECT_EQ(open_error(image.path()), "not a FAT volume");
}

TEST(DamagedPartitionTable, GarbageTablesAreRefusedAndBrokenChainsEnd) {
  temp_dir place;
  test_disk disk = make_partitioned_disk(place);
  fat_image(place, disk.path, disk.offsets[2]).add_file("/FIVE.COM");
  std::string good = read_bytes(disk.path);
  std::string bytes = good;
  // A boot flag that is neither 0x00 nor 0x80: this is no partition table.
  bytes[446 + 16] = 0x47;
  write_bytes(disk.path, bytes);
  EXPECT_EQ(open_error(disk.path), "not a FAT volume");
  EXPECT_EQ(open_error(disk.path, 2), "not a FAT volume");
  // Partitions that start far beyond the image's end, or whose starts are garbage.
  bytes = good;
  for (int slot = 0; slot < 4; ++slot) put_le(bytes, 446 + 16 * slot + 8, 4, 0xF0000000u + slot);
  write_bytes(disk.path, bytes);
  EXPECT_EQ(open_error(disk.path), "not a FAT volume");
  EXPECT_EQ(open_error(disk.path, 5), "no partition 5 (the disk has 3)");
  // The extended boot record's link leads back to itself: partition 5 stays, 6 never comes.
  bytes = good;
  const std::size_t record = 22528 * 512;
  bytes[record + 446 + 16 + 4] = 0x05;
  put_le(bytes, record + 446 + 16 + 8, 4, 0);
  put_le(bytes, record + 446 + 16 + 12, 4, 100);
  write_bytes(disk.path, bytes);
  EXPECT_EQ(names(disk.path, "A:\\*.*", 0x16, 5), (list{"FIVE.COM"}));
  EXPECT_EQ(open_error(disk.path, 6), "no partition 6 (the disk has partitions 1, 2, 3 and 5)");
  EXPECT_EQ(read_bytes(disk.path), bytes);
}

}  // namespace
