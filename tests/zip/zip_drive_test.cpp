// Archives made by Info-ZIP's zip and by Python's zipfile, read through the drive: the tree
// extraction in archive order would leave on an empty FAT disk, entry by entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fat_tools.h"
#include "tests/zip/zip_archives.h"

namespace {

// A Unix tree: A.COM, GAMES/TETRIS.COM, A.EXE, GAMES/TETRIS.EXE, RO.COM (read-only), each
// dated 1994-05-06 13:23:40 (time word 0x6AF4, date word 0x1CA6), added in that order.
void make_unix_tree(const temp_dir& place) {
  place.make_file("t/A.COM", "a");
  place.make_file("t/A.EXE", "bb");
  place.make_file("t/RO.COM", "r");
  place.make_file("t/GAMES/TETRIS.COM", "ccc");
  place.make_file("t/GAMES/TETRIS.EXE", "dddd");
  chmod((place.path() + "/t/RO.COM").c_str(), 0444);
  run_tool(place, {"env", "-C", place.path() + "/t", "touch", "-d", "1994-05-06 13:23:40", "A.COM",
                   "A.EXE", "RO.COM", "GAMES", "GAMES/TETRIS.COM", "GAMES/TETRIS.EXE"});
}

const std::vector<std::string> unix_members = {"A.COM", "GAMES/",           "GAMES/TETRIS.COM",
                                               "A.EXE", "GAMES/TETRIS.EXE", "RO.COM"};

TEST(InfoZip, UnixEntriesAreArchiveFilesAndReadOnlyFollowsTheOwnerWriteBit) {
  temp_dir place;
  make_unix_tree(place);
  std::vector<std::string> arguments = {"../unix.zip"};
  arguments.insert(arguments.end(), unix_members.begin(), unix_members.end());
  info_zip(place, "t", arguments);
  opened_archive opened = open_archive(place.path() + "/unix.zip");
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  EXPECT_EQ(tree_lines(*opened.drive, true),
            "\\A.COM 20 1 6AF4 1CA6\n"
            "\\GAMES 10 0 6AF4 1CA6\n"
            "\\GAMES\\TETRIS.COM 20 3 6AF4 1CA6\n"
            "\\GAMES\\TETRIS.EXE 20 4 6AF4 1CA6\n"
            "\\A.EXE 20 2 6AF4 1CA6\n"
            "\\RO.COM 21 1 6AF4 1CA6\n");
}

TEST(InfoZip, WithoutDirectoryEntriesTheFirstMemberImpliesItsDirectory) {
  temp_dir place;
  make_unix_tree(place);
  // Dated apart, so that the implied directory shows whose words it took.
  run_tool(place, {"touch", "-d", "2001-12-31 00:05:00", place.path() + "/t/GAMES/TETRIS.EXE"});
  info_zip(place, "t", {"-D", "../flat.zip", "GAMES/TETRIS.EXE", "A.COM", "GAMES/TETRIS.COM"});
  opened_archive opened = open_archive(place.path() + "/flat.zip");
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  // 2001-12-31 00:05:00: time 0x00A0, date 0x2B9F.
  EXPECT_EQ(tree_lines(*opened.drive, true),
            "\\GAMES 10 0 00A0 2B9F\n"
            "\\GAMES\\TETRIS.EXE 20 4 00A0 2B9F\n"
            "\\GAMES\\TETRIS.COM 20 3 6AF4 1CA6\n"
            "\\A.COM 20 1 6AF4 1CA6\n");
}

// The root in order of first appearance; DUP.COM in its first place with its second fields,
// IMP with its late own entry's, "é" as "É" in code page 437 from both name encodings, and
// the names that are no 8.3 names under aliases where they first appear.
const char dos_tree[] =
    "\\GAMES 10 0 6AF4 1CA6\n"
    "\\GAMES\\TETRIS.COM 20 3 6AF4 1CA6\n"
    "\\GAMES\\TETRIS.EXE 04 4 6AF4 1CA6\n"
    "\\LOWER.COM 02 1 6AF4 1CA6\n"
    "\\IMP 12 0 4924 2729\n"
    "\\IMP\\PONG.COM 20 5 00A0 2B9F\n"
    "\\IMP\\PONG.EXE 20 1 6AF4 1CA6\n"
    "\\LOWER.EXE 21 6 6AF4 1CA6\n"
    "\\DUP.COM 01 70 0000 0021\n"
    "\\\x90.COM 00 8 6AF4 1CA6\n"
    "\\\x90.EXE 00 9 6AF4 1CA6\n"
    "\\__~1.COM 00 1 6AF4 1CA6\n"
    "\\LONGNA~1.COM 00 0 6AF4 1CA6\n"
    "\\LONGDI~1 10 0 6AF4 1CA6\n"
    "\\LONGDI~1\\X.COM 00 0 6AF4 1CA6\n"
    "\\ABS.COM 20 1 6AF4 1CA6\n"
    "\\DOT.COM 20 1 6AF4 1CA6\n"
    "\\BS 10 0 6AF4 1CA6\n"
    "\\BS\\IN.COM 20 1 6AF4 1CA6\n"
    "\\FD 20 1 6AF4 1CA6\n"
    "\\DF 10 0 6AF4 1CA6\n"
    "\\C_~1.COM 00 0 6AF4 1CA6\n"
    "\\AB~1.COM 00 0 6AF4 1CA6\n"
    "\\DUP.EXE 27 1 6AF4 1CA6\n";

TEST(PythonZip, DosHostsKeepTheirAttributeByteAndNamesFollowExtraction) {
  temp_dir place;
  opened_archive opened = open_archive(python_archive(place, "dos.zip", dos_host_script));
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  EXPECT_EQ(tree_lines(*opened.drive, true), dos_tree);
}

TEST(PythonZip, AttributesByHost) {
  // Host 0 MS-DOS, 6 OS/2 HPFS, 10 NTFS and 14 VFAT keep the low byte; every other host
  // (11 is MVS) gets 0x20, and Unix (3) read-only from its mode word when it has one.
  temp_dir place;
  const std::string path = python_archive(place, "hosts.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    for system in (0, 6, 10, 14, 11, 3, 19):
        member(zf, "H%d.COM" % system, system=system, attr=0x07)
    member(zf, "M1.COM", system=3, attr=0o100444 << 16)
    member(zf, "M2.COM", system=3, attr=(0o100644 << 16) | 0x01)
    member(zf, "M3/", system=3, attr=(0o40555 << 16) | 0x10)
    member(zf, "M4.COM", system=19, attr=0o100444 << 16)
)");
  opened_archive opened = open_archive(path);
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  EXPECT_EQ(tree_lines(*opened.drive),
            "\\H0.COM 07 0\n\\H6.COM 07 0\n\\H10.COM 07 0\n\\H14.COM 07 0\n\\H11.COM 20 0\n"
            "\\H3.COM 20 0\n\\H19.COM 20 0\n\\M1.COM 21 0\n\\M2.COM 20 0\n\\M3 11 0\n"
            "\\M4.COM 20 0\n");
}

TEST(PythonZip, Zip64SizesComeFromTheExtraField) {
  temp_dir place;
  // The sizes are faked in the central directory only: no member is ever read.
  const std::string path = python_archive(place, "big.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "BIG.COM", b"c", attr=0x20)
    zf.filelist[-1].file_size = 5 * 2**30 + 7
    member(zf, "BIG.EXE", b"e", attr=0x20)
    zf.filelist[-1].file_size = 2**32
    member(zf, "SMALL.EXE", b"s", attr=0x20)
)");
  opened_archive opened = open_archive(path);
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  EXPECT_EQ(tree_lines(*opened.drive),
            "\\BIG.COM 20 5368709127\n\\BIG.EXE 20 4294967296\n\\SMALL.EXE 20 1\n");
}

TEST(PythonZip, StoredPathsAreTheNamesAsStored) {
  temp_dir place;
  const std::string path = python_archive(place, "paths.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "games/Tetris.com")
    member(zf, "games/")
    member(zf, "./dos\\Sub/X.COM")
    member(zf, "Top.com")
    member(zf, "top.COM")
)");
  opened_archive opened = open_archive(path);
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  auto& drive = dynamic_cast<archive_drive&>(*opened.drive);
  listing_ptr root = drive.open_root();
  ASSERT_EQ(root->entries.size(), 3u);
  EXPECT_EQ(drive.stored_path(*root, 0), "games");
  EXPECT_EQ(drive.stored_path(*root, 1), "./dos");
  EXPECT_EQ(drive.stored_path(*root, 2), "top.COM");
  EXPECT_EQ(drive.stored_path(*root, 3), "");
  listing_ptr games = open_component(drive, root, "GAMES");
  ASSERT_NE(games, nullptr);
  EXPECT_EQ(drive.stored_path(*games, 0), "games");
  EXPECT_EQ(drive.stored_path(*games, 1), "");
  EXPECT_EQ(drive.stored_path(*games, 2), "games/Tetris.com");
  listing_ptr dos = open_component(drive, root, "DOS");
  ASSERT_NE(dos, nullptr);
  listing_ptr sub = open_component(drive, dos, "SUB");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(open_component(drive, sub, ".."), dos);
  EXPECT_EQ(drive.stored_path(*sub, 0), "./dos\\Sub");
  EXPECT_EQ(drive.stored_path(*sub, 2), "./dos\\Sub/X.COM");
}

TEST(PythonZip, NothingDeeperThanADosPathCanReachIsKept) {
  // 64 levels take 128 characters to name; DOS paths stop at 64.
  temp_dir place;
  const std::string path = python_archive(place, "deep.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "A/" * 70 + "X.COM")
    member(zf, "B.COM")
)");
  opened_archive opened = open_archive(path);
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  std::string expected;
  std::string directory;
  for (int depth = 0; depth < 64; ++depth) {
    directory += "\\A";
    expected += directory + " 10 0\n";
  }
  EXPECT_EQ(tree_lines(*opened.drive), expected + "\\B.COM 00 0\n");
}

}  // namespace
