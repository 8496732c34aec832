// Listings of a real directory tree through the host directory drive, run as a user runs them:
// relative and absolute paths, "..", both separators, mounted and unmapped drives.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host_tree.h"

namespace {

const std::time_t com_time = utc(1994, 5, 6, 13, 23, 10);
const std::time_t exe_time = utc(1995, 12, 31, 9, 5, 0);

// FOO.COM and FOO.EXE, BAR.COM without a twin, GAMES with DOOM.COM and DOOM.EXE, an empty UTIL.
class HostListing : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dated_file(tree, "FOO.COM", 100, com_time);
    make_dated_file(tree, "FOO.EXE", 2000, exe_time);
    make_dated_file(tree, "BAR.COM", 5, com_time);
    make_dated_file(tree, "GAMES/DOOM.COM", 7, com_time);
    make_dated_file(tree, "GAMES/DOOM.EXE", 70000, exe_time);
    tree.make_dir("UTIL");
  }

  // What follows the title box and the headings for `dir_text`, run in `directory` below the
  // tree; `said` is what must go to standard error, which makes the status 1.
  std::string listing(const std::vector<std::string>& arguments, const std::string& dir_text,
                      const std::string& directory = "", const std::string& said = "") {
    program_result result = run_in(tree.path() + "/" + directory, arguments);
    EXPECT_EQ(result.status, said.empty() ? 0 : 1);
    EXPECT_EQ(result.err, said);
    return after_headings(result.out, dir_text);
  }

  // The tree as the DOS program sees it, e.g. C:\TMP\TWINSPOT-ABC123.
  std::string dos_path(char separator = '\\') const {
    std::string path = "C:" + tree.path();
    for (char& c : path) {
      if (c == '/') c = separator;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return path;
  }

  temp_dir tree;
};

std::string foo_rows(int width, const std::string& prefix) {
  return listed(width, prefix + "FOO.COM", 100, 5, 6, 94, 13, 23) +
         listed(width, prefix + "FOO.EXE", 2000, 12, 31, 95, 9, 5);
}

std::string doom_rows(int width, const std::string& prefix) {
  return listed(width, prefix + "DOOM.COM", 7, 5, 6, 94, 13, 23) +
         listed(width, prefix + "DOOM.EXE", 70000, 12, 31, 95, 9, 5);
}

std::string pairs(const std::string& prefix, const char* name) {
  return crlf(prefix + name + ".COM\n" + prefix + name + ".EXE\n\n");
}

TEST_F(HostListing, FlatFullListingOfTheWorkingDirectory) {
  // BAR.COM ticks and has no twin; FOO.COM ticks and is listed over its tick.
  EXPECT_EQ(listing({""}, ""), ticks(0, 2) + foo_rows(13, "") + " \r\n" + finish_bytes);
}

TEST_F(HostListing, SubdirectoriesFullListing) {
  // The entries of "*.*" below a drive's root begin with "." and "..": ., .., BAR.COM,
  // FOO.COM, FOO.EXE, GAMES (entered), then UTIL (entered, holds nothing but its dots).
  EXPECT_EQ(listing({"/S"}, ""), ticks(0, 2) + foo_rows(13, "") + " \r\n" + ticks(2, 6) + tick(8) +
                                     doom_rows(18, "GAMES\\") + " \r\n" + ticks(9, 4) + tick(13) +
                                     ticks(14, 2) + finish_bytes);
}

TEST_F(HostListing, MountedRootHasNoDotEntries) {
  // D:\ is a drive's root: its "*.*" delivers BAR.COM, FOO.COM, FOO.EXE, GAMES, UTIL only.
  EXPECT_EQ(listing({"--mount", "D=" + tree.path(), "D:\\", "/S"}, "D:\\"),
            ticks(0, 2) + foo_rows(16, "D:\\") + " \r\n" + ticks(2, 4) + tick(6) +
                doom_rows(21, "D:\\GAMES\\") + " \r\n" + ticks(7, 4) + tick(11) + ticks(12, 2) +
                finish_bytes);
}

TEST_F(HostListing, NameOnlyPaths) {
  EXPECT_EQ(listing({"/S", "/N"}, ""), pairs("", "FOO") + pairs("GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"games", "/n"}, "GAMES"), pairs("GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"./games", "/N"}, "./GAMES"), pairs("./GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"games\\..", "/N"}, "GAMES\\.."), pairs("GAMES\\..\\", "FOO"));
  EXPECT_EQ(listing({"..", "/N"}, "..", "GAMES"), pairs("..\\", "FOO"));
  EXPECT_EQ(listing({"..\\games", "/N"}, "..\\GAMES", "UTIL"), pairs("..\\GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"NOSUCH", "/N"}, "NOSUCH", "", "twinspot: NOSUCH: path not found\n"), "");
  EXPECT_EQ(listing({"FOO.COM", "/N"}, "FOO.COM", "", "twinspot: FOO.COM: not a directory\n"), "");
  EXPECT_EQ(listing({"games/nosuch/deeper", "/S"}, "GAMES/NOSUCH/DEEPER", "",
                    "twinspot: GAMES/NOSUCH/DEEPER: path not found\n"),
            finish_bytes);
}

TEST_F(HostListing, AbsolutePathsWithEitherSeparator) {
  std::string base = dos_path();
  EXPECT_EQ(listing({base, "/N"}, base), pairs(base + "\\", "FOO"));
  EXPECT_EQ(listing({base + "\\GAMES\\", "/N"}, base + "\\GAMES\\"),
            pairs(base + "\\GAMES\\", "DOOM"));
  std::string slashed = dos_path('/') + "/games";
  std::string shown = dos_path('/') + "/GAMES";
  EXPECT_EQ(listing({slashed, "/N"}, shown), pairs(shown + "\\", "DOOM"));
  // Without a drive letter a leading separator names the root of the logged drive C:.
  std::string rooted = base.substr(2) + "\\GAMES";
  EXPECT_EQ(listing({rooted, "/N"}, rooted), pairs(rooted + "\\", "DOOM"));
}

TEST_F(HostListing, MountedDrives) {
  std::string mount = "D=" + tree.path();
  EXPECT_EQ(listing({"--mount", mount, "D:\\", "/S", "/N"}, "D:\\"),
            pairs("D:\\", "FOO") + pairs("D:\\GAMES\\", "DOOM"));
  // A mounted drive's current directory is its root, and its root's parent is its root.
  EXPECT_EQ(listing({"--mount=d=" + tree.path(), "d:games", "/N"}, "D:GAMES"),
            pairs("D:GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"--mount", mount, "D:\\..\\..\\GAMES", "/N"}, "D:\\..\\..\\GAMES"),
            pairs("D:\\..\\..\\GAMES\\", "DOOM"));
  EXPECT_EQ(listing({"--mount", mount, "D:..", "/N"}, "D:.."), pairs("D:..\\", "FOO"));
  // Mounting C: replaces the working directory's drive; C: stays the logged drive.
  EXPECT_EQ(listing({"--mount", "C=" + tree.path() + "/GAMES/", "/N"}, "", "UTIL"),
            pairs("", "DOOM"));
}

TEST_F(HostListing, UnmappedDriveListsNothing) {
  EXPECT_EQ(listing({"Q:\\", "/S"}, "Q:\\", "", "twinspot: Q:\\: drive not mapped\n"),
            finish_bytes);
  EXPECT_EQ(listing({"--mount", "D=" + tree.path(), "E:", "/N"}, "E:", "",
                    "twinspot: E:: drive not mapped\n"),
            "");
}

}  // namespace
