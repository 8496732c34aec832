// Which host entries the host directory drive shows, under which DOS names and in which order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/host_tree.h"

namespace {

const std::time_t stamp = utc(1994, 5, 6, 13, 23, 10);

void make_pair(const temp_dir& tree, const std::string& com, const std::string& exe) {
  make_dated_file(tree, com, 1, stamp);
  make_dated_file(tree, exe, 1, stamp);
}

TEST(HostNames, EveryNameIsSeenUnderItsOwnNameOrAnAlias) {
  temp_dir tree;
  make_pair(tree, "foo.com", "foo.exe");
  make_pair(tree, "Mixed.Com", "MIXED.exe");
  make_pair(tree, "\xC3\xA9.com", "\xC3\xA9.EXE");  // e acute, 0x82, seen as E acute, 0x90
  // No 8.3 names in code page 437: each is seen under an alias, COM and EXE numbered apart.
  make_pair(tree, "longname1.com", "longname1.exe");
  make_pair(tree, "a b.com", "a b.exe");    // AB~1: the blank sorts before the dot
  make_pair(tree, "a.b.com", "a.b.exe");    // AB~2
  make_pair(tree, ".com", ".exe");          // COM~1 and EXE~1: a leading dot starts no extension
  make_pair(tree, ".dot.com", ".dot.exe");  // DOT~1
  make_pair(tree, "\xD0\xB6.com", "\xD0\xB6.exe");  // a Cyrillic letter code page 437 lacks: _~1
  EXPECT_EQ(listing(tree.path(), {"/N"}, ""),
            pair_lines("", "AB~1") + pair_lines("", "AB~2") + pair_lines("", "DOT~1") +
                pair_lines("", "FOO") + pair_lines("", "LONGNA~1") + pair_lines("", "MIXED") +
                pair_lines("", "_~1") + pair_lines("", "\x90") + "\r\n");
}

TEST(HostNames, FirstHostNameInByteOrderTakesAFoldedName) {
  temp_dir tree;
  make_dated_file(tree, "dup.com", 1, stamp);
  make_dated_file(tree, "DUP.COM", 2, stamp);
  make_dated_file(tree, "dup.EXE", 4, stamp);
  make_dated_file(tree, "Dup.exe", 3, stamp);
  // The others are seen under aliases: DUP~1.COM is dup.com, DUP~1.EXE dup.EXE.
  EXPECT_EQ(listing(tree.path(), {"/S"}, ""), tick(0) + listed(13, "DUP.COM", 2, 5, 6, 94, 13, 23) +
                                                  listed(13, "DUP.EXE", 3, 5, 6, 94, 13, 23) +
                                                  tick(1) +
                                                  listed(13, "DUP~1.COM", 1, 5, 6, 94, 13, 23) +
                                                  listed(13, "DUP~1.EXE", 4, 5, 6, 94, 13, 23) +
                                                  " \r\n" + ticks(2, 6) + finish_bytes);
  // Directories too; a typed name reaches the one that keeps it, a typed alias the other.
  temp_dir dirs;
  make_pair(dirs, "SUB/UPPER.COM", "SUB/UPPER.EXE");
  make_pair(dirs, "sub/lower.com", "sub/lower.exe");
  // The top directory holds no COM file: the separator before SUB comes first.
  EXPECT_EQ(listing(dirs.path(), {"/S", "/N"}, ""), "\r\n" + pair_lines("SUB\\", "UPPER") + "\r\n" +
                                                        pair_lines("SUB~1\\", "LOWER") + "\r\n");
  EXPECT_EQ(listing(dirs.path(), {"sub", "/N"}, "SUB"), pair_lines("SUB\\", "UPPER") + "\r\n");
  EXPECT_EQ(listing(dirs.path(), {"sub~1", "/N"}, "SUB~1"),
            pair_lines("SUB~1\\", "LOWER") + "\r\n");
}

TEST(HostNames, LongCollectionsAreScannedUnderAliases) {
  temp_dir tree;
  make_pair(tree, "Commander Keen 4/KEEN4.COM", "Commander Keen 4/KEEN4.EXE");
  make_pair(tree, "games/Doom II/DOOM2.COM", "games/Doom II/doom2.exe");
  make_pair(tree, "games/Long Program.com", "games/Long Program.exe");
  EXPECT_EQ(listing(tree.path(), {"/S", "/N"}, ""),
            "\r\n" + pair_lines("COMMAN~1\\", "KEEN4") + "\r\n" +
                pair_lines("GAMES\\", "LONGPR~1") + "\r\n" +
                pair_lines("GAMES\\DOOMII~1\\", "DOOM2") + "\r\n");
  // A typed alias and a typed host name reach the same directory.
  EXPECT_EQ(listing(tree.path(), {"games\\doomii~1", "/N"}, "GAMES\\DOOMII~1"),
            pair_lines("GAMES\\DOOMII~1\\", "DOOM2") + "\r\n");
  EXPECT_EQ(listing(tree.path(), {"games\\Doom II", "/N"}, "GAMES\\DOOM II"),
            pair_lines("GAMES\\DOOM II\\", "DOOM2") + "\r\n");
}

// A link to a directory is never listed and takes no name, so the file it would hide is seen
// and makes a twin; a typed path still goes through the link.
TEST(HostNames, ALinkToADirectoryHidesNoTwin) {
  temp_dir tree;
  make_pair(tree, "t/d/P.COM", "t/d/P.EXE");
  make_dated_file(tree, "t/GO.COM", 1, stamp);
  ASSERT_EQ(symlink("d", (tree.path() + "/t/GO.EXE").c_str()), 0);
  make_dated_file(tree, "t/go.exe", 1, stamp);
  EXPECT_EQ(listing(tree.path(), {"t", "/S", "/N"}, "T"),
            pair_lines("T\\", "GO") + "\r\n" + pair_lines("T\\D\\", "P") + "\r\n");
  EXPECT_EQ(listing(tree.path(), {"t\\GO.EXE", "/N"}, "T\\GO.EXE"),
            pair_lines("T\\GO.EXE\\", "P") + "\r\n");
}

TEST(HostNames, TypedPathsReachLongAndUtf8Names) {
  temp_dir tree;
  make_pair(tree, "LongDirectory/P.COM", "LongDirectory/P.EXE");
  make_pair(tree, "caf\xC3\xA9/P.COM", "caf\xC3\xA9/P.EXE");
  EXPECT_EQ(listing(tree.path(), {"/S", "/N"}, ""), "\r\n" + pair_lines("CAF\x90\\", "P") + "\r\n" +
                                                        pair_lines("LONGDI~1\\", "P") + "\r\n");
  // A typed path matches the host name itself. A typed UTF-8 name reaches the program in code
  // page 437, where only its ASCII letters are upper-cased for the heading.
  EXPECT_EQ(listing(tree.path(), {"longdirectory", "/N"}, "LONGDIRECTORY"),
            pair_lines("LONGDIRECTORY\\", "P") + "\r\n");
  EXPECT_EQ(listing(tree.path(), {"caf\xC3\xA9", "/N"}, "CAF\x82"),
            pair_lines("CAF\x82\\", "P") + "\r\n");
  EXPECT_EQ(listing(tree.path(), {"CAF\x82", "/N"}, "CAF\x82"),
            pair_lines("CAF\x82\\", "P") + "\r\n");
}

TEST(HostNames, ByteOrderOfDosNames) {
  temp_dir tree;
  for (const char* name : {"~", "_", "b", "a1", "A", "!", "0", "\xC3\xA9"}) {
    make_pair(tree, std::string(name) + ".com", std::string(name) + ".exe");
  }
  std::string expected;
  for (const char* name : {"!", "0", "A", "A1", "B", "_", "~", "\x90"}) {
    expected += pair_lines("", name);
  }
  EXPECT_EQ(listing(tree.path(), {"/N"}, ""), expected + "\r\n");
}

TEST(HostNames, DotEntriesComeFirstExceptAtADrivesRoot) {
  // "!" sorts before ".", so where !SUB is entered shows where the dots stand.
  temp_dir tree;
  make_pair(tree, "T/!SUB/P.COM", "T/!SUB/P.EXE");
  make_pair(tree, "T/ZSUB/P.COM", "T/ZSUB/P.EXE");
  auto pair_rows = [](const std::string& directory) {
    int width = static_cast<int>(directory.size()) + 13;
    return listed(width, directory + "\\P.COM", 1, 5, 6, 94, 13, 23) +
           listed(width, directory + "\\P.EXE", 1, 5, 6, 94, 13, 23) + " \r\n";
  };
  // In T: ., .., !SUB, ZSUB; each SUB: ., .., P.COM, P.EXE.
  EXPECT_EQ(listing(tree.path(), {"T", "/S"}, "T"),
            ticks(0, 3) + " \r\n" + tick(3) + pair_rows("T\\!SUB") + ticks(4, 4) + tick(8) +
                tick(9) + pair_rows("T\\ZSUB") + ticks(10, 4) + finish_bytes);
  // At the root of D: there are no dots.
  program_result mounted =
      run_in(tree.path(), {"--mount", "D=" + tree.path() + "/T", "D:\\", "/S"});
  EXPECT_EQ(mounted.out, title_box_bytes() + heading_bytes("D:\\") + tick(0) + " \r\n" + tick(1) +
                             pair_rows("D:\\!SUB") + ticks(2, 4) + tick(6) + tick(7) +
                             pair_rows("D:\\ZSUB") + ticks(8, 4) + finish_bytes);
}

}  // namespace
