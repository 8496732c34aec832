// build/twinspot --json over host trees and FAT images: every object byte for byte as the report's
// rules make it, parsed by jq, with the host paths naming files that exist; the refusals, the
// write errors and the stack overflow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>

#include "tests/fat_tools.h"
#include "tests/fault_support.h"
#include "tests/host_tree.h"
#include "tests/json_support.h"

namespace {

std::string replaced(std::string text, const std::string& mark, const std::string& with) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

// The host trees below one root:
//   My DOS/       Zap.com (newer) zap.exe Lone.com readme.txt
//   My DOS/Games  Doom.com DOOM.Exe (read-only, newer)
//   My DOS/Spiel  Übel.com Übel.exe (the same time)
//   My DOS/Long Name  x.com x.exe (no 8.3 name: seen as LONGNA~1, or typed)
//   q"t<TAB>x/    a.com a.exe
//   bad<0xE9>/    foo.com FOO.EXE
void build_host_trees(const temp_dir& tree) {
  make_dated_file(tree, "My DOS/Zap.com", 3, utc(2001, 12, 31, 23, 59, 58));
  make_dated_file(tree, "My DOS/zap.exe", 4, utc(1999, 1, 2, 3, 4, 6));
  make_dated_file(tree, "My DOS/Lone.com", 1, utc(1990, 1, 1));
  make_dated_file(tree, "My DOS/readme.txt", 1, utc(1990, 1, 1));
  make_dated_file(tree, "My DOS/Games/Doom.com", 10, utc(1994, 5, 6, 13, 23, 40));
  std::string doom = make_dated_file(tree, "My DOS/Games/DOOM.Exe", 20, utc(1995, 1, 2, 3, 4, 6));
  chmod(doom.c_str(), 0444);  // read-only is not mapped on a host directory: still "A"
  make_dated_file(tree,
                  "My DOS/Spiel/\xC3\x9C"
                  "bel.com",
                  1, utc(2000, 2, 29, 12));
  make_dated_file(tree,
                  "My DOS/Spiel/\xC3\x9C"
                  "bel.exe",
                  2, utc(2000, 2, 29, 12));
  make_dated_file(tree, "My DOS/Long Name/x.com", 5, utc(1985, 7, 4, 7, 30));
  make_dated_file(tree, "My DOS/Long Name/x.exe", 6, utc(1986, 7, 4, 7, 30));
  make_dated_file(tree, "q\"t\tx/a.com", 7, utc(1992, 8, 8, 20, 30));
  make_dated_file(tree, "q\"t\tx/a.exe", 8, utc(1992, 8, 8, 20, 30, 2));
  make_dated_file(tree, "bad\xE9/foo.com", 9, utc(1993, 3, 3));
  make_dated_file(tree, "bad\xE9/FOO.EXE", 9, utc(1993, 3, 3));
}

struct report_case {
  const char* what;
  std::string directory;  // below the tree's root
  std::vector<std::string> arguments;
  std::string expected;  // "@" stands for the tree's real path
};

TEST(JsonReport, HostTreesGiveTheHostPathOfEveryFileAsStored) {
  temp_dir tree;
  build_host_trees(tree);
  const std::string root = real_path(tree.path());
  const std::string bad_com = root + "/bad\xE9/foo.com";
  const std::string bad_exe = root + "/bad\xE9/FOO.EXE";
  const std::vector<report_case> cases = {
      {"a mounted tree, /N ignored",
       "",
       {"--json", "--mount", "D=My DOS", "D:\\", "/S", "/N"},
       R"({"dir":"D:\\","com":{"dos":"D:\\ZAP.COM","size":3,"time":"2001-12-31T23:59:58","attributes":"A","host":"@/My DOS/Zap.com"},"exe":{"dos":"D:\\ZAP.EXE","size":4,"time":"1999-01-02T03:04:06","attributes":"A","host":"@/My DOS/zap.exe"},"newer":"com"})"
       "\n"
       R"({"dir":"D:\\GAMES","com":{"dos":"D:\\GAMES\\DOOM.COM","size":10,"time":"1994-05-06T13:23:40","attributes":"A","host":"@/My DOS/Games/Doom.com"},"exe":{"dos":"D:\\GAMES\\DOOM.EXE","size":20,"time":"1995-01-02T03:04:06","attributes":"A","host":"@/My DOS/Games/DOOM.Exe"},"newer":"exe"})"
       "\n"
       R"({"dir":"D:\\LONGNA~1","com":{"dos":"D:\\LONGNA~1\\X.COM","size":5,"time":"1985-07-04T07:30:00","attributes":"A","host":"@/My DOS/Long Name/x.com"},"exe":{"dos":"D:\\LONGNA~1\\X.EXE","size":6,"time":"1986-07-04T07:30:00","attributes":"A","host":"@/My DOS/Long Name/x.exe"},"newer":"exe"})"
       "\n"
       R"({"dir":"D:\\SPIEL","com":{"dos":"D:\\SPIEL\\ÜBEL.COM","size":1,"time":"2000-02-29T12:00:00","attributes":"A","host":"@/My DOS/Spiel/Übel.com"},"exe":{"dos":"D:\\SPIEL\\ÜBEL.EXE","size":2,"time":"2000-02-29T12:00:00","attributes":"A","host":"@/My DOS/Spiel/Übel.exe"},"newer":"same"})"
       "\n"},
      {"a typed long name, the mount given as a relative path",
       "My DOS",
       {"--json", "--mount", "E=./", "e:\\long name\\"},
       R"({"dir":"E:\\LONG NAME\\","com":{"dos":"E:\\LONG NAME\\X.COM","size":5,"time":"1985-07-04T07:30:00","attributes":"A","host":"@/My DOS/Long Name/x.com"},"exe":{"dos":"E:\\LONG NAME\\X.EXE","size":6,"time":"1986-07-04T07:30:00","attributes":"A","host":"@/My DOS/Long Name/x.exe"},"newer":"exe"})"
       "\n"},
      {"a quote and a tab in the typed path",
       "",
       {"--json", "q\"t\tx"},
       R"({"dir":"Q\"T\u0009X","com":{"dos":"Q\"T\u0009X\\A.COM","size":7,"time":"1992-08-08T20:30:00","attributes":"A","host":"@/q\"t\u0009x/a.com"},"exe":{"dos":"Q\"T\u0009X\\A.EXE","size":8,"time":"1992-08-08T20:30:02","attributes":"A","host":"@/q\"t\u0009x/a.exe"},"newer":"exe"})"
       "\n"},
      {"a working directory whose name is not UTF-8",
       "bad\xE9",
       {"--json", "/S"},
       R"({"dir":"","com":{"dos":"FOO.COM","size":9,"time":"1993-03-03T00:00:00","attributes":"A","host":"@/bad�/foo.com","host_hex":")" +
           hex_of(bad_com) +
           R"("},"exe":{"dos":"FOO.EXE","size":9,"time":"1993-03-03T00:00:00","attributes":"A","host":"@/bad�/FOO.EXE","host_hex":")" +
           hex_of(bad_exe) + R"("},"newer":"same"})" + "\n"},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.what);
    program_result result = run_in(tree.path() + "/" + c.directory, c.arguments);
    EXPECT_EQ(result.out, replaced(c.expected, "@", root));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expect_parsed_and_present(result.out);
  }
}

// A floppy with a hidden pair in a hidden directory and an entry whose date and time words are
// no valid date; a disk whose first FAT partition is found and whose logical one is chosen.
TEST(JsonReport, ImagesGiveTheImageAndThePathInside) {
  temp_dir place;
  fat_image floppy(place, "floppy.img", 1440, {"-F", "12"});
  floppy.add_file("/EDIT.COM", 1536, {1991, 3, 14, 9, 10, 0});
  floppy.add_file("/EDIT.EXE", 9216, {1993, 6, 20, 16, 45, 10});
  floppy.add_directory("/GAMES");
  floppy.add_directory("/GAMES/OLD");
  floppy.set_attribute("/GAMES/OLD", "+h");
  floppy.add_file("/GAMES/OLD/PONG.COM", 512, {1985, 10, 1, 0, 30, 0});
  floppy.add_file("/GAMES/OLD/PONG.EXE", 2048, {1988, 12, 24, 23, 59, 58});
  floppy.set_attribute("/GAMES/OLD/PONG.COM", "-a");
  floppy.set_attribute("/GAMES/OLD/PONG.EXE", "+h");
  floppy.set_attribute("/GAMES/OLD/PONG.EXE", "+s");
  floppy.set_attribute("/GAMES/OLD/PONG.EXE", "+r");
  std::string bytes = read_bytes(floppy.path());
  std::size_t edit = entry_offset(bytes, "EDIT    COM");
  put_le(bytes, edit + 22, 2, 0xFFFF);  // hour 31, minute 63, second 62
  put_le(bytes, edit + 24, 2, 0x0000);  // 1980, month 0, day 0
  write_bytes(floppy.path(), bytes);

  test_disk disk = make_partitioned_disk(place);
  fat_image first(place, disk.path, disk.offsets[0]);
  first.add_file("/A.COM", 1, {2010, 1, 1, 0, 0, 0});
  first.add_file("/A.EXE", 2, {2010, 1, 1, 0, 0, 0});
  fat_image logical(place, disk.path, disk.offsets[2]);
  logical.add_directory("/TOOLS");
  logical.add_file("/TOOLS/B.COM", 3, {2020, 6, 1, 12, 0, 0});
  logical.add_file("/TOOLS/B.EXE", 4, {2019, 6, 1, 12, 0, 0});

  const std::vector<report_case> cases = {
      {"a floppy",
       "",
       {"--json", "--mount", "A=floppy.img", "a:\\", "/S"},
       R"({"dir":"A:\\","com":{"dos":"A:\\EDIT.COM","size":1536,"time":"1980-00-00T31:63:62","attributes":"A","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/EDIT.COM"},"exe":{"dos":"A:\\EDIT.EXE","size":9216,"time":"1993-06-20T16:45:10","attributes":"A","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/EDIT.EXE"},"newer":"exe"})"
       "\n"
       R"({"dir":"A:\\GAMES\\OLD","com":{"dos":"A:\\GAMES\\OLD\\PONG.COM","size":512,"time":"1985-10-01T00:30:00","attributes":"","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/GAMES/OLD/PONG.COM"},"exe":{"dos":"A:\\GAMES\\OLD\\PONG.EXE","size":2048,"time":"1988-12-24T23:59:58","attributes":"RHSA","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/GAMES/OLD/PONG.EXE"},"newer":"exe"})"
       "\n"},
      {"the first FAT partition, found",
       "",
       {"--json", "--mount", "C=disk.img", "/S"},
       R"({"dir":"","com":{"dos":"A.COM","size":1,"time":"2010-01-01T00:00:00","attributes":"A","image":"disk.img","kind":"fat","layers":["fat"],"partition":1,"path":"::/A.COM"},"exe":{"dos":"A.EXE","size":2,"time":"2010-01-01T00:00:00","attributes":"A","image":"disk.img","kind":"fat","layers":["fat"],"partition":1,"path":"::/A.EXE"},"newer":"same"})"
       "\n"},
      {"a logical partition, chosen",
       "",
       {"--json", "--mount", "D=" + disk.path, "--partition", "D=5", "D:/", "/S"},
       R"({"dir":"D:/TOOLS","com":{"dos":"D:/TOOLS\\B.COM","size":3,"time":"2020-06-01T12:00:00","attributes":"A","image":"@/disk.img","kind":"fat","layers":["fat"],"partition":5,"path":"::/TOOLS/B.COM"},"exe":{"dos":"D:/TOOLS\\B.EXE","size":4,"time":"2019-06-01T12:00:00","attributes":"A","image":"@/disk.img","kind":"fat","layers":["fat"],"partition":5,"path":"::/TOOLS/B.EXE"},"newer":"com"})"
       "\n"},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.what);
    program_result result = run_in(place.path() + "/" + c.directory, c.arguments);
    EXPECT_EQ(result.out, replaced(c.expected, "@", place.path()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expect_parsed_and_present(result.out);
  }
}

// Short names stored in lower case, as some tools write them: the pair is reached by its
// names folded, and the report still says where each file lies inside the image.
TEST(JsonReport, LowerCaseShortNamesKeepTheImageAndThePathInside) {
  temp_dir place;
  fat_image floppy(place, "floppy.img", 1440, {"-F", "12"});
  floppy.add_directory("/GAMES");
  floppy.add_file("/GAMES/TETRIS.COM", 1, {2001, 2, 3, 4, 5, 6});
  floppy.add_file("/GAMES/TETRIS.EXE", 2, {2001, 2, 3, 4, 5, 6});
  std::string bytes = read_bytes(floppy.path());
  for (const char* name : {"GAMES      ", "TETRIS  COM", "TETRIS  EXE"}) {
    std::size_t at = entry_offset(bytes, name);
    for (std::size_t i = at; i < at + 11; ++i) {
      if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + 32);
    }
  }
  write_bytes(floppy.path(), bytes);
  program_result result = run_in(place.path(), {"--json", "--mount", "A=floppy.img", "A:\\", "/S"});
  EXPECT_EQ(
      result.out,
      R"({"dir":"A:\\games","com":{"dos":"A:\\games\\tetris.com","size":1,"time":"2001-02-03T04:05:06","attributes":"A","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/games/tetris.com"},"exe":{"dos":"A:\\games\\tetris.EXE","size":2,"time":"2001-02-03T04:05:06","attributes":"A","image":"floppy.img","kind":"fat","layers":["fat"],"path":"::/games/tetris.exe"},"newer":"same"})"
      "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// What the DOS program would write instead of a scan, and the failures the listing reports too.
TEST(JsonReport, NoScanToMakeIsOneLineOnStandardError) {
  temp_dir tree;
  make_dated_file(tree, "GAMES/A.COM", 1, utc(1990, 1, 1));
  make_dated_file(tree, "GAMES/A.EXE", 1, utc(1990, 1, 1));
  const std::string usage =
      "twinspot: --json needs a drive/pathspec or /S, and at most three DOS arguments; try "
      "'twinspot --help'\n";
  struct refusal {
    std::vector<std::string> arguments;
    std::string err;
    int status;
  };
  const std::vector<refusal> cases = {
      {{"--json"}, usage, 2},
      {{"--json", "GAMES", "/S", "/N", "/X"}, usage, 2},
      {{"--json", "GAM*", "/S"}, "twinspot: wild-card characters are not allowed: GAM*\n", 2},
      {{"--json", "g?mes\x1b"}, "twinspot: wild-card characters are not allowed: g?mes?\n", 2},
      {{"--json", "NOSUCH", "/S"}, "twinspot: NOSUCH: path not found\n", 1},
      {{"--json", "--mount", "D=GAMES/A.COM", "D:\\"},
       "twinspot: cannot mount D: GAMES/A.COM: "
       "not a disk image, CD image or archive\n",
       2},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    program_result result = run_in(tree.path(), c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(JsonReport, OutputThatCannotBeWrittenEndsTheRun) {
  temp_dir tree;
  make_dated_file(tree, "A.COM", 1, utc(1990, 1, 1));
  make_dated_file(tree, "A.EXE", 1, utc(1990, 1, 1));
  const std::vector<std::string> arguments = {"--json", "/S"};
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  program_result result = run_with_stdout(arguments, full, tree.path());
  close(full);
  EXPECT_EQ(result.err, "twinspot: write error: No space left on device\n");
  EXPECT_EQ(result.status, 1);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  result = run_with_stdout(arguments, ends[1], tree.path(), 20);
  close(ends[1]);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 128 + SIGPIPE);

  result = run_with_stdout(arguments, -1, tree.path());
  EXPECT_EQ(result.err, "twinspot: write error: Bad file descriptor\n");
  EXPECT_EQ(result.status, 1);
}

TEST(JsonReport, StackOverflowComesAfterThePairsFoundSoFar) {
  temp_dir tree;
  std::string deep;
  for (int level = 0; level < 56; ++level) deep += "A/";
  tree.make_dir(deep);
  for (const std::string& where : {std::string(""), std::string("A/A/")}) {
    make_dated_file(tree, where + "T.COM", 1, utc(1990, 1, 1));
    make_dated_file(tree, where + "T.EXE", 2, utc(1990, 1, 1, 0, 0, 2));
  }
  program_result result = run_in(tree.path(), {"--json", "/S"});
  const std::string root = real_path(tree.path());
  EXPECT_EQ(
      result.out,
      replaced(
          R"({"dir":"","com":{"dos":"T.COM","size":1,"time":"1990-01-01T00:00:00","attributes":"A","host":"@/T.COM"},"exe":{"dos":"T.EXE","size":2,"time":"1990-01-01T00:00:02","attributes":"A","host":"@/T.EXE"},"newer":"exe"})"
          "\n"
          R"({"dir":"A\\A","com":{"dos":"A\\A\\T.COM","size":1,"time":"1990-01-01T00:00:00","attributes":"A","host":"@/A/A/T.COM"},"exe":{"dos":"A\\A\\T.EXE","size":2,"time":"1990-01-01T00:00:02","attributes":"A","host":"@/A/A/T.EXE"},"newer":"exe"})"
          "\n",
          "@", root));
  // The account runs out on entering level 54, which is what ends the scan.
  EXPECT_EQ(result.err, "*** STACK OVERFLOW ***\n");
  EXPECT_EQ(result.status, 255);
}

}  // namespace
