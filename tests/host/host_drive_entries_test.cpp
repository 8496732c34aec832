// What the host directory drive reports for an entry: attributes, date and time words, sizes,
// and which kinds of entry it shows at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/drives/host/host_drive.h"
#include "tests/host_tree.h"

namespace {

const std::time_t com_time = utc(1994, 5, 6, 13, 23, 10);
const std::time_t exe_time = utc(1995, 12, 31, 9, 5, 0);

const dos_entry* entry_named(const dos_listing& listing, const char* name) {
  for (const dos_entry& entry : listing.entries) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

std::uint16_t date_word(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t time_word(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Off a FAT mount the attribute is the entry's kind alone: no metadata call is needed to know
// an entry, and read-only is not mapped.
TEST(HostEntries, AttributesFromTheKindAlone) {
  temp_dir tree;
  chmod(tree.make_file("RO.COM").c_str(), 0444);
  chmod(tree.make_file("RW.COM").c_str(), 0644);
  chmod(tree.make_file("OTHERS.COM").c_str(), 0600);
  chmod(tree.make_file("TARGET").c_str(), 0400);
  ASSERT_EQ(symlink("TARGET", (tree.path() + "/LINK.COM").c_str()), 0);
  tree.make_dir("SUB");
  listing_ptr root = make_host_drive(tree.path())->open_root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->entries.size(), 6u);  // the root has no "." and ".."
  EXPECT_EQ(entry_named(*root, "RO.COM")->attribute, 0x20);
  EXPECT_EQ(entry_named(*root, "RW.COM")->attribute, 0x20);
  EXPECT_EQ(entry_named(*root, "OTHERS.COM")->attribute, 0x20);
  EXPECT_EQ(entry_named(*root, "LINK.COM")->attribute, 0x20);
  EXPECT_EQ(entry_named(*root, "SUB")->attribute, 0x10);
}

// The details of an entry read late are those of the file: its true size and its time, for a
// file, a link to one (its target's) and a directory (no size).
TEST(HostEntries, DetailsReadLateAreTheFilesOwn) {
  setenv("TZ", "UTC", 1);
  tzset();
  temp_dir tree;
  std::string big = tree.make_file("BIG.COM");
  ASSERT_EQ(truncate(big.c_str(), 5368709121LL), 0);
  set_modified(big, utc(1994, 5, 6, 13, 23, 11));
  set_modified(tree.make_file("TARGET", "1234567"), utc(2001, 12, 31, 0, 0, 1));
  ASSERT_EQ(symlink("TARGET", (tree.path() + "/LINK.COM").c_str()), 0);
  set_modified(tree.make_dir("SUB"), utc(1990, 2, 3, 4, 5, 6));
  auto drive = make_host_drive(tree.path());
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  struct {
    const char* name;
    std::uint64_t size;
    std::uint16_t date;
    std::uint16_t time;
  } cases[] = {{"BIG.COM", 5368709121ULL, date_word(1994, 5, 6), time_word(13, 23, 10)},
               {"LINK.COM", 7, date_word(2001, 12, 31), time_word(0, 0, 0)},
               {"SUB", 0, date_word(1990, 2, 3), time_word(4, 5, 6)}};
  for (const auto& one : cases) {
    const dos_entry* listed = entry_named(*root, one.name);
    ASSERT_NE(listed, nullptr) << one.name;
    dos_entry read{};
    EXPECT_EQ(
        drive->read_details(*root, static_cast<std::size_t>(listed - root->entries.data()), read),
        0);
    EXPECT_STREQ(read.name, one.name);
    EXPECT_EQ(read.attribute, listed->attribute);
    EXPECT_EQ(read.size, one.size) << one.name;
    EXPECT_EQ(read.date, one.date) << one.name;
    EXPECT_EQ(read.time, one.time) << one.name;
  }
  // Gone, or replaced by another kind of entry, before its details are read.
  const dos_entry* big_entry = entry_named(*root, "BIG.COM");
  ASSERT_EQ(unlink(big.c_str()), 0);
  ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
  dos_entry read{};
  EXPECT_EQ(
      drive->read_details(*root, static_cast<std::size_t>(big_entry - root->entries.data()), read),
      ENOENT);
}

struct stamp_case {
  std::time_t modified;
  std::uint16_t date;
  std::uint16_t time;
};

TEST(HostEntries, DateAndTimeWordsInLocalTimeClampedToTheirRange) {
  const stamp_case cases[] = {
      {utc(1994, 5, 6, 13, 23, 11), date_word(1994, 5, 6), time_word(13, 23, 10)},
      {utc(2001, 12, 31, 0, 0, 1), date_word(2001, 12, 31), time_word(0, 0, 0)},
      {utc(1980, 1, 1, 0, 0, 0), date_word(1980, 1, 1), 0},
      {utc(1979, 12, 31, 23, 59, 59), date_word(1980, 1, 1), 0},
      {utc(1969, 7, 20, 20, 17, 40), date_word(1980, 1, 1), 0},
      {utc(2107, 12, 31, 23, 59, 59), date_word(2107, 12, 31), time_word(23, 59, 58)},
      {utc(2108, 1, 1, 0, 0, 0), date_word(2107, 12, 31), time_word(23, 59, 58)},
  };
  setenv("TZ", "UTC", 1);
  tzset();
  temp_dir tree;
  for (const stamp_case& one : cases) {
    std::string path = tree.make_file("F.COM");
    set_modified(path, one.modified);
    auto drive = make_host_drive(tree.path());
    listing_ptr root = drive->open_root();
    ASSERT_NE(root, nullptr);
    dos_entry entry{};
    ASSERT_EQ(drive->read_details(*root, 0, entry), 0);
    EXPECT_STREQ(entry.name, "F.COM");
    EXPECT_EQ(entry.date, one.date) << one.modified;
    EXPECT_EQ(entry.time, one.time) << one.modified;
  }
}

TEST(HostEntries, ListingShowsLocalTimesClampedAndTrueSizes) {
  temp_dir tree;
  std::string big = tree.make_file("BIG.COM");
  ASSERT_EQ(truncate(big.c_str(), 5368709121LL), 0);  // 5 GiB and a byte, sparse
  set_modified(big, com_time);
  make_dated_file(tree, "BIG.EXE", 0, com_time);
  make_dated_file(tree, "OLD.COM", 1, utc(1979, 12, 31, 23, 0, 0));
  make_dated_file(tree, "OLD.EXE", 1, utc(2107, 12, 31, 23, 0, 0));
  EXPECT_EQ(listing(tree.path(), {""}, ""),
            tick(0) + listed(13, "BIG.COM", 5368709121ULL, 5, 6, 94, 13, 23) +
                listed(13, "BIG.EXE", 0, 5, 6, 94, 13, 23) + tick(1) +
                listed(13, "OLD.COM", 1, 1, 1, 80, 0, 0) +
                listed(13, "OLD.EXE", 1, 12, 31, 207, 23, 0) + " \r\n" + finish_bytes);
  // Two hours east of UTC, 1979 has ended and 2107 is over.
  EXPECT_EQ(listing(tree.path(), {""}, "", {"TZ=XYZ-2"}),
            tick(0) + listed(13, "BIG.COM", 5368709121ULL, 5, 6, 94, 15, 23) +
                listed(13, "BIG.EXE", 0, 5, 6, 94, 15, 23) + tick(1) +
                listed(13, "OLD.COM", 1, 1, 1, 80, 1, 0) +
                listed(13, "OLD.EXE", 1, 12, 31, 207, 23, 59) + " \r\n" + finish_bytes);
}

TEST(HostEntries, LinksToFilesAreTheirTargetsDanglingLinksAndFifosAreInvisible) {
  temp_dir tree;
  make_dated_file(tree, "DATA/REAL.BIN", 33, com_time);
  tree.make_dir("ODD");
  ASSERT_EQ(symlink("../DATA/REAL.BIN", (tree.path() + "/ODD/LNK.COM").c_str()), 0);
  make_dated_file(tree, "ODD/LNK.EXE", 1, exe_time);
  ASSERT_EQ(symlink("nowhere", (tree.path() + "/ODD/DANG.COM").c_str()), 0);
  make_dated_file(tree, "ODD/DANG.EXE", 1, exe_time);
  make_dated_file(tree, "ODD/HALF.COM", 1, exe_time);
  ASSERT_EQ(symlink("nowhere", (tree.path() + "/ODD/HALF.EXE").c_str()), 0);
  ASSERT_EQ(mkfifo((tree.path() + "/ODD/PIPE.COM").c_str(), 0644), 0);
  make_dated_file(tree, "ODD/PIPE.EXE", 1, exe_time);
  make_dated_file(tree, "ODD/SOLO.COM", 1, exe_time);
  ASSERT_EQ(mkfifo((tree.path() + "/ODD/SOLO.EXE").c_str(), 0644), 0);
  // COM files seen: HALF.COM (no twin), LNK.COM, SOLO.COM (no twin).
  EXPECT_EQ(listing(tree.path(), {"odd"}, "ODD"),
            ticks(0, 2) + listed(16, "ODD\\LNK.COM", 33, 5, 6, 94, 13, 23) +
                listed(16, "ODD\\LNK.EXE", 1, 12, 31, 95, 9, 5) + tick(2) + " \r\n" + finish_bytes);
}

TEST(HostEntries, LinkedDirectoriesAreNotSearchedButTypedPathsFollowThem) {
  temp_dir tree;
  make_dated_file(tree, "FOO.COM", 1, com_time);
  make_dated_file(tree, "FOO.EXE", 1, com_time);
  make_dated_file(tree, "GAMES/DOOM.COM", 1, com_time);
  make_dated_file(tree, "GAMES/DOOM.EXE", 1, com_time);
  ASSERT_EQ(symlink("..", (tree.path() + "/GAMES/UP").c_str()), 0);
  ASSERT_EQ(symlink(tree.path().c_str(), (tree.path() + "/GAMES/ROOT").c_str()), 0);
  ASSERT_EQ(symlink("GAMES", (tree.path() + "/LINKED").c_str()), 0);
  std::string tree_pairs = pair_lines("", "FOO") + "\r\n" + pair_lines("GAMES\\", "DOOM") + "\r\n";
  EXPECT_EQ(listing(tree.path(), {"/S", "/N"}, ""), tree_pairs);
  EXPECT_EQ(listing(tree.path(), {"linked", "/S", "/N"}, "LINKED"),
            pair_lines("LINKED\\", "DOOM") + "\r\n");
  EXPECT_EQ(listing(tree.path(), {"GAMES\\UP", "/N"}, "GAMES\\UP"),
            pair_lines("GAMES\\UP\\", "FOO") + "\r\n");

  // ".." after a link goes back the way the path came and never above a drive's root.
  temp_dir outside;
  make_dated_file(outside, "ELSE.COM", 1, com_time);
  make_dated_file(outside, "ELSE.EXE", 1, com_time);
  outside.make_dir("INNER");
  ASSERT_EQ(symlink((outside.path() + "/INNER").c_str(), (tree.path() + "/OUT").c_str()), 0);
  std::string mount = "D=" + tree.path();
  EXPECT_EQ(listing(tree.path(), {"--mount", mount, "D:\\OUT\\..", "/N"}, "D:\\OUT\\.."),
            pair_lines("D:\\OUT\\..\\", "FOO") + "\r\n");
  std::string up = "D:\\GAMES\\ROOT\\GAMES\\..\\..\\..";
  EXPECT_EQ(listing(tree.path(), {"--mount", mount, up, "/N"}, up),
            pair_lines(up + "\\", "FOO") + "\r\n");
}

TEST(HostEntries, UnreadableDirectoryIsSkippedAndSaid) {
  temp_dir tree;
  chmod(tree.path().c_str(), 0755);
  for (const char* directory : {"LOCKED", "OPEN"}) {
    make_dated_file(tree, std::string(directory) + "/P.COM", 1, com_time);
    make_dated_file(tree, std::string(directory) + "/P.EXE", 1, com_time);
  }
  chmod((tree.path() + "/LOCKED").c_str(), 0);
  program_result result;
  std::string why_not;
  if (!run_unprivileged(tree.path(), {"/S", "/N"}, result, why_not)) {
    // Root reads every directory, so only an unprivileged run shows the refusal.
    GTEST_SKIP() << why_not;
  }
  EXPECT_EQ(result.out,
            title_box_bytes() + heading_bytes("") + "\r\n" + pair_lines("OPEN\\", "P") + "\r\n");
  EXPECT_EQ(result.err, "twinspot: LOCKED: cannot read directory: Permission denied\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
