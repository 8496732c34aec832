// Which host entries the host directory drive shows, under which DOS names and in which order.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host_tree.h"

namespace {

const std::time_t stamp = utc(1994, 5, 6, 13, 23, 10);

void make_pair(const temp_dir& tree, const std::string& com, const std::string& exe) {
  make_dated_file(tree, com, 1, stamp);
  make_dated_file(tree, exe, 1, stamp);
}

TEST(HostNames, VisibleNamesInCodePage437UpperCase) {
  temp_dir tree;
  make_pair(tree, "foo.com", "foo.exe");
  make_pair(tree, "Mixed.Com", "MIXED.exe");
  make_pair(tree, "\xC3\xA9.com", "\xC3\xA9.EXE");  // e acute: byte 0x82
  // None of these is an 8.3 name in code page 437, so none is seen.
  make_pair(tree, "longname1.com", "longname1.exe");
  make_pair(tree, "a b.com", "a b.exe");
  make_pair(tree, ".com", ".exe");
  make_pair(tree, ".dot.com", ".dot.exe");
  make_pair(tree, "a.b.com", "a.b.exe");
  make_pair(tree, "\xD0\xB6.com", "\xD0\xB6.exe");  // a Cyrillic letter code page 437 lacks
  EXPECT_EQ(listing(tree.path(), {"/N"}, ""),
            pair_lines("", "FOO") + pair_lines("", "MIXED") + pair_lines("", "\x82") + "\r\n");
}

TEST(HostNames, FirstHostNameInByteOrderTakesAFoldedName) {
  temp_dir tree;
  make_dated_file(tree, "dup.com", 1, stamp);
  make_dated_file(tree, "DUP.COM", 2, stamp);
  make_dated_file(tree, "dup.EXE", 4, stamp);
  make_dated_file(tree, "Dup.exe", 3, stamp);
  EXPECT_EQ(listing(tree.path(), {"/S"}, ""), tick(0) + listed(13, "DUP.COM", 2, 5, 6, 94, 13, 23) +
                                                  listed(13, "DUP.EXE", 3, 5, 6, 94, 13, 23) +
                                                  " \r\n" + ticks(1, 4) + finish_bytes);
  // Of two directories that fold to one name only the first is seen, by a search and by a path.
  temp_dir dirs;
  make_pair(dirs, "SUB/UPPER.COM", "SUB/UPPER.EXE");
  make_pair(dirs, "sub/lower.com", "sub/lower.exe");
  // The top directory holds no COM file: the separator before SUB comes first.
  EXPECT_EQ(listing(dirs.path(), {"/S", "/N"}, ""), "\r\n" + pair_lines("SUB\\", "UPPER") + "\r\n");
  EXPECT_EQ(listing(dirs.path(), {"sub", "/N"}, "SUB"), pair_lines("SUB\\", "UPPER") + "\r\n");
}

TEST(HostNames, TypedPathsReachLongAndUtf8Names) {
  temp_dir tree;
  make_pair(tree, "LongDirectory/P.COM", "LongDirectory/P.EXE");
  make_pair(tree, "caf\xC3\xA9/P.COM", "caf\xC3\xA9/P.EXE");
  // A search lists 8.3 names only, so /S sees CAF<0x82> and not the long name...
  EXPECT_EQ(listing(tree.path(), {"/S", "/N"}, ""), "\r\n" + pair_lines("CAF\x82\\", "P") + "\r\n");
  // ...while a typed path matches any host name that folds to it. A typed UTF-8 name reaches
  // the program in code page 437, as the listing shows its names.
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
  for (const char* name : {"!", "0", "A", "A1", "B", "_", "~", "\x82"}) {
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
