// The FAT image drive in process: images made by mkfs.fat and mtools, searched through the drive
// table exactly as the program searches them.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fat_tools.h"
#include "tests/memory_machine.h"

namespace {

using list = std::vector<std::string>;

class FatVolume : public ::testing::Test {
 protected:
  temp_dir place;
};

TEST_F(FatVolume, DeliversEntriesInPhysicalOrderWithoutLabelOrDotsAtTheRoot) {
  fat_image image(place, "floppy.img", 1440, {"-F", "12", "-n", "GAMESDISK"});
  image.add_file("/ZED.COM");
  image.add_file("/ALPHA.EXE");
  image.add_directory("/SUB");
  image.add_file("/MID.COM");
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"ZED.COM", "ALPHA.EXE", "SUB", "MID.COM"}));
  EXPECT_EQ(names(image.path(), "A:\\*.COM", 0x06), (list{"ZED.COM", "MID.COM"}));
  EXPECT_EQ(names(image.path(), "A:\\SUB\\*.*"), (list{".", ".."}));
}

TEST_F(FatVolume, ALaterFileTakesTheSlotOfADeletedOne) {
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  for (const char* name : {"/A.COM", "/B.COM", "/C.COM"}) image.add_file(name);
  image.remove("/B.COM");
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"A.COM", "C.COM"}));
  image.add_file("/D.COM");
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"A.COM", "D.COM", "C.COM"}));
}

TEST_F(FatVolume, RecordsHoldTheEntrysAttributeDateTimeAndSize) {
  fat_image image(place, "floppy.img", 720, {"-F", "12"});
  image.add_file("/PLAIN.COM", 4096, {1994, 5, 6, 13, 23, 41});
  image.add_file("/HIDDEN.EXE", 0, {1980, 1, 1, 0, 0, 0});
  image.add_file("/SYSTEM.SYS", 123456, {2107, 12, 31, 23, 59, 58});
  image.add_directory("/DIR");
  image.set_attribute("/HIDDEN.EXE", "+h");
  image.set_attribute("/SYSTEM.SYS", "+s");
  image.set_attribute("/SYSTEM.SYS", "+r");
  std::vector<found_entry> found = search(image.path(), "A:\\*.*");
  ASSERT_EQ(found.size(), 4u);
  auto expect = [&](std::size_t at, const char* name, unsigned attribute, std::uint16_t date,
                    std::uint16_t time, std::uint64_t size) {
    EXPECT_EQ(found[at].name, name);
    EXPECT_EQ(found[at].attribute, attribute) << name;
    EXPECT_EQ(found[at].date, date) << name;
    EXPECT_EQ(found[at].time, time) << name;
    EXPECT_EQ(found[at].size, size) << name;
  };
  expect(0, "PLAIN.COM", 0x20, dos_date(1994, 5, 6), dos_time(13, 23, 40), 4096);
  expect(1, "HIDDEN.EXE", 0x22, dos_date(1980, 1, 1), dos_time(0, 0, 0), 0);
  expect(2, "SYSTEM.SYS", 0x25, dos_date(2107, 12, 31), dos_time(23, 59, 58), 123456);
  EXPECT_EQ(found[3].name, "DIR");
  EXPECT_EQ(found[3].attribute, 0x10u);
  // Hidden and system entries only for a mask that asks for them; directories likewise.
  EXPECT_EQ(names(image.path(), "A:\\*.*", 0), (list{"PLAIN.COM"}));
}

TEST_F(FatVolume, LongNameEntriesAreSkippedAndTheShortNameIsUsed) {
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  image.add_file("/Mixed.Com");
  image.add_file("/A Long Name.exe");
  image.add_directory("/Games Folder");
  std::string bytes = read_bytes(image.path());
  test_layout layout = layout_of(bytes);
  std::size_t long_entries = 0;
  for (std::size_t at = layout.data_offset - 112 * 32; at < layout.data_offset; at += 32) {
    if (bytes[at] != 0 && bytes[at + 11] == 0x0F) ++long_entries;
  }
  ASSERT_GE(long_entries, 3u);  // the tools wrote long names, so there is something to skip
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"MIXED.COM", "ALONGN~1.EXE", "GAMESF~1"}));
  EXPECT_EQ(names(image.path(), "A:\\GAMESF~1\\*.*"), (list{".", ".."}));
}

TEST_F(FatVolume, AFirstByte05IsReadAsE5) {
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  image.add_file("/XNAME.COM");
  std::string bytes = read_bytes(image.path());
  bytes[entry_offset(bytes, "XNAME   COM")] = '\x05';
  write_bytes(image.path(), bytes);
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"\xE5NAME.COM"}));
}

// Two directories filled in turns, so that the clusters of each are not neighbours.
void add_interleaved(fat_image& image, int files) {
  image.add_directory("/ONE");
  image.add_directory("/TWO");
  for (int i = 1; i <= files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03d.COM", i);
    image.add_file(std::string("/ONE/") + name, 1);
    image.add_file(std::string("/TWO/") + name, 1);
  }
}

list dots_and_files(int files) {
  list expected = {".", ".."};
  for (int i = 1; i <= files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03d.COM", i);
    expected.push_back(name);
  }
  return expected;
}

TEST_F(FatVolume, ADirectorySpanningFragmentedClustersIsReadWhole) {
  // 512-byte clusters hold 16 entries: 2 dots and 40 files take three clusters each.
  fat_image image(place, "floppy.img", 1440, {"-F", "12", "-s", "1"});
  add_interleaved(image, 40);
  std::string bytes = read_bytes(image.path());
  test_layout layout = layout_of(bytes);
  std::uint32_t first = entry_cluster(bytes, entry_offset(bytes, "ONE        "));
  ASSERT_NE(fat_entry(bytes, layout, first), first + 1);  // not contiguous
  EXPECT_EQ(names(image.path(), "A:\\ONE\\*.*"), dots_and_files(40));
  EXPECT_EQ(names(image.path(), "A:\\TWO\\*.*"), dots_and_files(40));
}

struct volume_kind {
  const char* name;
  int kib;
  std::vector<std::string> options;
};

void PrintTo(const volume_kind& c, std::ostream* out) {
  *out << c.name;
}

class VolumeKinds : public ::testing::TestWithParam<volume_kind> {
 protected:
  temp_dir place;
};

TEST_P(VolumeKinds, ListTreesInPhysicalOrder) {
  fat_image image(place, "volume.img", GetParam().kib, GetParam().options);
  add_interleaved(image, 20);
  image.add_file("/ROOT.COM", 3000);
  EXPECT_EQ(names(image.path(), "A:\\*.*"), (list{"ONE", "TWO", "ROOT.COM"}));
  EXPECT_EQ(names(image.path(), "A:\\ONE\\*.*"), dots_and_files(20));
  list files = dots_and_files(20);
  files.erase(files.begin(), files.begin() + 2);
  EXPECT_EQ(names(image.path(), "A:\\TWO\\..\\TWO\\*.COM", 0x06), files);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VolumeKinds,
    ::testing::Values(
        volume_kind{"Fat12Floppy", 1440, {"-F", "12"}},
        volume_kind{"Fat12Sectors1024", 1440, {"-F", "12", "-S", "1024"}},
        volume_kind{"Fat12Sectors4096", 2880, {"-F", "12", "-S", "4096", "-r", "256"}},
        volume_kind{"Fat16", 16384, {"-F", "16"}},
        volume_kind{"Fat16Sectors2048", 65536, {"-F", "16", "-S", "2048", "-s", "1"}},
        volume_kind{"Fat32", 40960, {"-F", "32", "-s", "1"}},
        volume_kind{"Fat32Sectors4096", 300000, {"-F", "32", "-S", "4096", "-s", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatVolume, Fat32DirectoryAboveCluster65535) {
  fat_image image(place, "fat32.img", 49152, {"-F", "32", "-s", "1"});
  image.add_file("/FILLER.BIN", 70000 * 512);  // takes the clusters below 65536
  image.add_directory("/HIGH");
  image.add_file("/HIGH/GAME.COM");
  image.add_file("/HIGH/GAME.EXE");
  std::string bytes = read_bytes(image.path());
  ASSERT_GT(entry_cluster(bytes, entry_offset(bytes, "HIGH       ")), 65535u);
  EXPECT_EQ(names(image.path(), "A:\\HIGH\\*.*"), (list{".", "..", "GAME.COM", "GAME.EXE"}));
}

}  // namespace
