// Which host entries the host directory drive shows, under which DOS names and in which order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/drives/host/host_drive.h"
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

// The DOS names of a listing, in the order a search delivers them.
std::vector<std::string> listed_names(const dos_listing& listing) {
  std::vector<std::string> names;
  for (const dos_entry& entry : listing.entries) names.emplace_back(entry.name);
  return names;
}

// Names alike in their first 8 bytes, or in all but their last, and bytes from 0x80 beside
// ASCII ones: byte order all the same, in a group small enough to be sorted by insertion (the
// A names) and in one large enough to be dealt out byte by byte (the SAMEPREF names).
TEST(HostNames, ByteOrderOfNamesAlikeInTheirFirstBytes) {
  temp_dir tree;
  const char* host_names[] = {"ABCDEFGH.~",
                              "abcdefgh.a",
                              "ABCDEFGH.AC",
                              "ABCDEFGI",
                              "ABCDEFG.Z",
                              "ABCDEFGH.\xC3\xBC",
                              "ABCDEFGH.AB",
                              "ABCDEFGH",
                              "ABCDEFG",
                              "ABCDEFGH.\xC3\xA9",
                              "ABCDEFGH.B",
                              "ABCDEFGH.ABC",
                              "!",
                              "\xC3\xA9"
                              "cole",
                              "SAMEPRE.X",
                              "samepref"};
  for (const char* name : host_names) tree.make_file(name);
  char name[16];
  for (int i = 39; i >= 0; --i) {
    std::snprintf(name, sizeof name, "SAMEPREF.%03d", i);
    tree.make_file(name);
  }
  std::vector<std::string> expected = {
      "!",          "ABCDEFG",     "ABCDEFG.Z",     "ABCDEFGH",
      "ABCDEFGH.A", "ABCDEFGH.AB", "ABCDEFGH.ABC",  "ABCDEFGH.AC",
      "ABCDEFGH.B", "ABCDEFGH.~",  "ABCDEFGH.\x90", "ABCDEFGH.\x9A",
      "ABCDEFGI",   "SAMEPRE.X",   "SAMEPREF"};
  for (int i = 0; i < 40; ++i) {
    std::snprintf(name, sizeof name, "SAMEPREF.%03d", i);
    expected.emplace_back(name);
  }
  expected.emplace_back(
      "\x90"
      "COLE");
  listing_ptr root = make_host_drive(tree.path())->open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(listed_names(*root), expected);
}

// Each name reaches its own entry, whichever was looked up before it and whether typed in upper
// or lower case; a name between two listed ones, or past the last, reaches none.
TEST(HostNames, EveryNameReachesItsEntryInAnyOrderOfLookups) {
  temp_dir tree;
  for (int i = 0; i < 60; ++i) {
    tree.make_file("f" + std::to_string(i * 7 % 60) + ".com");
  }
  tree.make_dir("T");
  auto drive = make_host_drive(tree.path());
  listing_ptr top = drive->open_root();
  ASSERT_NE(top, nullptr);
  long at = -1;
  listing_ptr sub = open_component(*drive, top, "T", &at);
  ASSERT_NE(sub, nullptr);
  const std::vector<std::size_t> orders[] = {{0, 59, 1, 58, 30, 2, 57}, {59, 58, 0, 31, 29, 30}};
  for (const auto& order : orders) {
    for (std::size_t i : order) {
      const std::string name = "F" + std::to_string(i) + ".COM";
      std::string lower = "f" + std::to_string(i) + ".com";
      const long found = find_named(*top, name.c_str());
      ASSERT_GE(found, 0) << name;
      EXPECT_STREQ(top->entries[found].name, name.c_str());
      EXPECT_EQ(find_named(*top, lower.c_str()), found) << lower;
    }
  }
  for (const char* missing : {"F1.CON", "F10", "F59.COMX", "G", "!", "F0.COM.", "F100000000.COM"}) {
    EXPECT_EQ(find_named(*top, missing), -1) << missing;
  }
  EXPECT_EQ(find_named(*sub, "."), 0);
  EXPECT_EQ(find_named(*sub, ".."), 1);
  EXPECT_EQ(find_named(*sub, "T"), -1);
}

// A name in UTF-8 longer than 12 bytes is an 8.3 name when its code page 437 form is one: it
// keeps it, as any 8.3 name does, and only one of 13 characters or more takes an alias.
TEST(HostNames, LongUtf8NamesThatAre83NamesKeepThem) {
  temp_dir tree;
  const std::string umlauts = "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC";  // ÄÖÜäöü
  const std::string box = "\xE2\x95\x90";                                          // U+2550, 0xCD
  std::string box_base;
  for (int i = 0; i < 8; ++i) box_base += box;
  tree.make_file(umlauts + ".com");                  // 16 bytes, 10 characters
  tree.make_file(box_base + "." + box + box + box);  // 34 bytes, 12 characters
  tree.make_file(box_base + box + ".txt");           // 31 bytes, 13 characters: an alias
  listing_ptr root = make_host_drive(tree.path())->open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(
      listed_names(*root),
      (std::vector<std::string>{"\x8E\x99\x9A\x8E\x99\x9A.COM", "\xCD\xCD\xCD\xCD\xCD\xCD~1.TXT",
                                "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD.\xCD\xCD\xCD"}));
}

// Sixty-four host names that fold to one DOS name, more than a group sorted by insertion holds:
// the first in host byte order keeps DUP.COM, the others are DUP~1.COM to DUP~63.COM in host
// byte order.
TEST(HostNames, ManyNamesFoldingToOneAreNumberedInHostByteOrder) {
  temp_dir tree;
  std::vector<std::string> hosts;
  for (int mask = 0; mask < 64; ++mask) {
    std::string host = "dup.com";
    for (int bit = 0, at = 0; bit < 6; ++bit, ++at) {
      if (host[at] == '.') ++at;
      if ((mask & (1 << bit)) != 0) host[at] = static_cast<char>(host[at] - 'a' + 'A');
    }
    tree.make_file(host);
    hosts.push_back(host);
  }
  std::sort(hosts.begin(), hosts.end());
  auto drive = make_host_drive(tree.path());
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->entries.size(), hosts.size());
  std::vector<std::string> expected;
  for (std::size_t n = 0; n < hosts.size(); ++n) {
    expected.push_back(n == 0 ? "DUP.COM" : "DUP~" + std::to_string(n) + ".COM");
  }
  for (std::size_t i = 0; i < root->entries.size(); ++i) {
    const std::string name = root->entries[i].name;
    const auto n = std::find(expected.begin(), expected.end(), name) - expected.begin();
    ASSERT_LT(static_cast<std::size_t>(n), hosts.size()) << name;
    EXPECT_EQ(drive->stored_path(*root, i), tree.path() + "/" + hosts[n]) << name;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed_names(*root), expected);
}

}  // namespace
