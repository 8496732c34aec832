// A whole collection in one run (--collection) against the same collection scanned one run a
// piece, as the README's pipeline scans it: each directory with --mount C=DIR 'C:\', each file
// with --mount A=FILE 'A:\' /S, in byte order of their paths. Both must give the same bytes,
// on one worker, two, and one a CPU; a damaged archive is named on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"
#include "tests/json_support.h"
#include "tests/run_program.h"

namespace {

// 1,000 archives in four folders; every ninth holds a pair, one of them in a subdirectory.
const char zips_script[] = R"(
import os, sys, zipfile
for n in range(1000):
    folder = "coll/zips/%d" % (n % 4)
    os.makedirs(folder, exist_ok=True)
    names = ["README.TXT", "DATA/X%d.DAT" % n]
    if n % 9 == 0:
        names += ["GAME%d.COM" % n, "GAME%d.EXE" % n]
    if n == 9:
        names += ["SUB/TOOL.COM", "SUB/TOOL.EXE"]
    with zipfile.ZipFile("%s/a%04d.zip" % (folder, n), "w") as archive:
        for at, name in enumerate(names):
            info = zipfile.ZipInfo(name, (1994, 5, 6, 13, 23, 40 - 2 * at))
            archive.writestr(info, b"x" * (n % 50 + at))
)";

// The floppy inside an archive (deflated), and that archive inside another.
const char nested_script[] = R"(
import zipfile
with zipfile.ZipFile("coll/disks/game.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write("coll/disks/floppy.img", "GAMES/DISK1.IMA")
    archive.writestr("README.TXT", "Put DISK1.IMA on a floppy.\n")
with zipfile.ZipFile("coll/disks/outer.zip", "w") as archive:
    archive.write("coll/disks/game.zip", "INNER/GAME.ZIP")
)";

// Each directory and file below $ROOT in byte order, scanned
// one run each as the README's per-archive pipeline does, 8 at a time, joined in that order.
const char per_piece_script[] = R"(
out=$(mktemp -d)
printf '%s\n' "$ROOT/disks/game.zip/GAMES/DISK1.IMA" \
  "$ROOT/disks/outer.zip/INNER/GAME.ZIP/GAMES/DISK1.IMA" > "$out.members"
find "$ROOT" \( -type d -o -type f \) -print0 | LC_ALL=C sort -z |
  { i=0; while IFS= read -r -d '' p; do i=$((i + 1)); printf '%s\0%s\0' "$i" "$p"; done; } |
  xargs -0 -n 2 -P 8 sh -c 'if [ -d "$2" ]; then twinspot --json --mount "C=$2" "C:\\";
    else twinspot --json --mount "A=$2" "A:\\" /S; grep -F "$2/" "$0.members" |
      while read -r m; do twinspot --json --mount "A=$m" "A:\\" /S; done; fi > "$0/$1" 2>/dev/null || true' "$out"
ls "$out" | sort -n | while read -r n; do cat "$out/$n"; done
rm -rf "$out" "$out.members"
)";

std::string read_text(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Collection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    place_ = new temp_dir;
    const temp_dir& place = *place_;
    shell_result zips = run_shell(place.path(), "python3 -", zips_script);
    ASSERT_EQ(zips.status, 0) << zips.err;
    place.make_dir("coll/disks");
    fat_image floppy(place, "coll/disks/floppy.img", 1440, {"-F", "12"});
    floppy.add_directory("/GAMES");
    floppy.add_file("/GAMES/TETRIS.COM", 100, {1990, 1, 1, 0, 0, 0});
    floppy.add_file("/GAMES/TETRIS.EXE", 200, {1991, 1, 1, 0, 0, 0});
    floppy.add_file("/README.TXT");
    shell_result nested = run_shell(place.path(), "python3 -", nested_script);
    ASSERT_EQ(nested.status, 0) << nested.err;
    // An installed tree: long names under aliases, and a directory deeper than a DOS path holds.
    make_dated_file(place, "coll/installed/My DOS/GAMES/doom.com", 10, utc(1990, 1, 1));
    make_dated_file(place, "coll/installed/My DOS/GAMES/doom.exe", 20, utc(1991, 1, 1));
    make_dated_file(place, "coll/installed/My DOS/Commander Keen.com", 1, utc(1992, 1, 1));
    make_dated_file(place, "coll/installed/My DOS/Commander Keen.exe", 1, utc(1992, 1, 1));
    std::string deep = "coll/installed/deep";
    for (int level = 0; level < 6; ++level)
      deep += "/level-" + std::to_string(level) + "-of-a-tree";
    make_dated_file(place, deep + "/PAIR.COM", 1, utc(1993, 1, 1));
    make_dated_file(place, deep + "/PAIR.EXE", 1, utc(1994, 1, 1));
    // Files that hold no drive, and one archive cut short.
    place.make_file("coll/installed/My DOS/notes.txt", "Not a disk at all.\n");
    place.make_file("coll/installed/My DOS/empty");
    place.make_file("coll/installed/My DOS/GAMES/doom.dat", std::string(5000, '\x55'));
    const std::string whole = read_text(place.path() + "/coll/zips/0/a0000.zip");
    place.make_file("coll/zips/broken.zip", whole.substr(0, 40));
    root_ = new std::string(place.path() + "/coll");
    shell_result expected =
        run_shell(place.path(), std::string(per_piece_script), "", {"ROOT=" + *root_});
    ASSERT_EQ(expected.status, 0) << expected.err;
    expected_ = new std::string(expected.out);
  }

  static void TearDownTestSuite() {
    delete expected_;
    delete root_;
    delete place_;
  }

  static temp_dir* place_;
  static std::string* root_;
  static std::string* expected_;
};

temp_dir* Collection::place_ = nullptr;
std::string* Collection::root_ = nullptr;
std::string* Collection::expected_ = nullptr;

program_result run_collection(const std::vector<std::string>& arguments,
                              const std::string& workers = "") {
  program_options options;
  if (!workers.empty()) options.environment = {"TWINSPOT_WORKERS=" + workers};
  return run_twinspot(arguments, options);
}

}  // namespace

// 112 archive pairs (one more in a subdirectory), the floppy's, once loose, once in an archive
// and once in an archive inside that, and three in the installed tree.
TEST_F(Collection, ReportsWhatEachPieceReportsOnAnyNumberOfWorkers) {
  ASSERT_EQ(line_count(*expected_), 112u + 1 + 3 + 3) << *expected_;
  for (const std::string workers : {"1", "2", ""}) {
    program_result run = run_collection({"--collection", *root_}, workers);
    EXPECT_EQ(run.out, *expected_) << "workers: " << workers;
    EXPECT_EQ(run.err, "twinspot: " + *root_ +
                           "/zips/broken.zip: ZIP archive with no end record: cut short\n")
        << "workers: " << workers;
    EXPECT_EQ(run.status, 1) << "workers: " << workers;
  }
  expect_parsed_and_present(*expected_);
}

// A few lines written out by hand, so that the per-piece oracle cannot drift unnoticed.
TEST_F(Collection, NamesEachDriveAsFoundAndEachDirectoryAsTheRootOfC) {
  program_result run = run_collection({"--collection", *root_});
  const std::string floppy = *root_ + "/disks/floppy.img";
  for (const std::string& line : {
           std::string("{\"dir\":\"A:\\\\GAMES\",\"com\":{\"dos\":\"A:\\\\GAMES\\\\TETRIS.COM\","
                       "\"size\":100,"
                       "\"time\":\"1990-01-01T00:00:00\",\"attributes\":\"A\",\"image\":\"") +
               floppy + "\",\"kind\":\"fat\",",
           std::string("{\"dir\":\"C:\\\\\",\"com\":{\"dos\":\"C:\\\\PAIR.COM\",\"size\":1,"
                       "\"time\":\"1993-01-01T00:00:00\",\"attributes\":\"A\",\"host\":\"") +
               *root_ +
               "/installed/deep/level-0-of-a-tree/level-1-of-a-tree/level-2-of-a-tree/"
               "level-3-of-a-tree/level-4-of-a-tree/level-5-of-a-tree/PAIR.COM\"}",
           std::string("\"image\":\"") + *root_ + "/zips/1/a0009.zip\",\"kind\":\"zip\",",
           std::string("\"path\":\"::/SUB/TOOL.COM\"}"),
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
}

// Pieces come in byte order of their host paths: the archives' folders 0 to 3, then the
// disks, then the installed tree, whose directory "My DOS" comes before what lies below it.
TEST_F(Collection, KeepsTheOrderOfTheHostPaths) {
  program_result run = run_collection({"--collection", *root_});
  std::size_t last = 0;
  for (const char* mark : {"/disks/floppy.img", "/installed/My DOS/Commander Keen.com",
                           "/installed/My DOS/GAMES/doom.com", "/installed/deep/",
                           "/zips/0/a0000.zip", "/zips/1/a0009.zip", "/zips/3/a0999.zip"}) {
    const std::size_t at = run.out.find(*root_ + mark);
    ASSERT_NE(at, std::string::npos) << mark;
    EXPECT_GE(at, last) << mark;
    last = at;
  }
}

// A PATH that is a file is that file alone; several PATHs are scanned in the order given; a
// tree without a damaged piece ends with status 0.
TEST_F(Collection, TakesFilesAndTreesInTheOrderGiven) {
  const std::string floppy = *root_ + "/disks/floppy.img";
  const std::string installed = *root_ + "/installed";
  program_result alone = run_twinspot({"--json", "--mount", "A=" + floppy, "A:\\", "/S"});
  program_result tree = run_collection({"--collection", installed});
  ASSERT_EQ(line_count(alone.out), 1u);
  ASSERT_EQ(line_count(tree.out), 3u);
  EXPECT_EQ(tree.err, "");
  EXPECT_EQ(tree.status, 0);
  program_result both = run_collection({"--collection", installed, "--collection=" + floppy});
  EXPECT_EQ(both.out, tree.out + alone.out);
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.status, 0);
  program_result text = run_collection({"--collection", installed + "/My DOS/notes.txt"});
  EXPECT_EQ(text.out + text.err, "");
  EXPECT_EQ(text.status, 0);
}

TEST_F(Collection, RefusesWhatItCannotTakeAsABadHostOption) {
  struct refusal {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const refusal& c : std::vector<refusal>{
           {{"--collection", *root_, "/S"}, "twinspot: --collection takes no DOS arguments: /S\n"},
           {{"--collection", *root_, "--", "GAMES"},
            "twinspot: --collection takes no DOS arguments: GAMES\n"},
           {{"--mount", "A=" + *root_, "--collection", *root_},
            "twinspot: --collection scans what it finds itself: no --mount or --partition with "
            "it\n"},
           {{"--collection"}, "twinspot: option --collection needs a PATH\n"},
           {{"--collection", *root_ + "/nosuch"},
            "twinspot: cannot read collection " + *root_ + "/nosuch: No such file or directory\n"},
           {{"--collection", "/dev/null"},
            "twinspot: cannot read collection /dev/null: not a directory or a regular file\n"},
       }) {
    program_result run = run_collection(c.arguments);
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.status, 2) << c.message;
  }
}

// proc and sysfs hold no programs, and their entries come and go while they are read: even as
// the PATH given, they are passed by.
TEST(CollectionPseudoFilesystems, ArePassedByEvenAsThePathGiven) {
  for (const char* path : {"/proc", "/proc/self", "/sys"}) {
    program_result run = run_twinspot({"--collection", path});
    EXPECT_EQ(run.out + run.err, "") << path;
    EXPECT_EQ(run.status, 0) << path;
  }
}

// Members whose bytes cannot be had are not examined, which the run says once for each reason,
// naming the member when it is the only one.
TEST(CollectionMembers, SaysWhichMembersWereNotExamined) {
  temp_dir place;
  shell_result made = run_shell(place.path(), "python3 -", R"(
import zipfile
with zipfile.ZipFile("two.zip", "w", zipfile.ZIP_BZIP2) as archive:
    archive.writestr("A.TXT", "x" * 100)
    archive.writestr("B.TXT", "y" * 100)
    archive.writestr(zipfile.ZipInfo("C.COM"), "c")
with zipfile.ZipFile("one.zip", "w", zipfile.ZIP_BZIP2) as archive:
    archive.writestr("GAMES/A.TXT", "x" * 100)
)");
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string& p = place.path();
  program_result run =
      run_twinspot({"--collection", p + "/two.zip", "--collection", p + "/one.zip"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "twinspot: " + p +
                         "/two.zip: 2 members not examined: member compressed by method 12, not "
                         "supported\n"
                         "twinspot: " +
                         p +
                         "/one.zip/GAMES/A.TXT: member compressed by method 12, not supported\n");
  EXPECT_EQ(run.status, 1);
}

namespace {

// A collection of one directory holding a pair, ROOT/ok/P.COM and P.EXE, both dated
// 1994-05-06 13:23:40; `place` and the collection readable by anyone.
std::string make_one_pair(const temp_dir& place) {
  make_dated_file(place, "coll/ok/P.COM", 1, utc(1994, 5, 6, 13, 23, 40));
  make_dated_file(place, "coll/ok/P.EXE", 2, utc(1994, 5, 6, 13, 23, 40));
  const std::string root = place.path() + "/coll";
  for (const std::string& path : {place.path(), root, root + "/ok"}) chmod(path.c_str(), 0755);
  return root;
}

// What the collection reports for that one pair, the root of drive C: being ROOT/ok.
std::string one_pair_line(const std::string& root) {
  return "{\"dir\":\"C:\\\\\",\"com\":{\"dos\":\"C:\\\\P.COM\",\"size\":1,"
         "\"time\":\"1994-05-06T13:23:40\",\"attributes\":\"A\",\"host\":\"" +
         root +
         "/ok/P.COM\"},\"exe\":{\"dos\":\"C:\\\\P.EXE\",\"size\":2,"
         "\"time\":\"1994-05-06T13:23:40\",\"attributes\":\"A\",\"host\":\"" +
         root + "/ok/P.EXE\"},\"newer\":\"same\"}\n";
}

}  // namespace

// Entries a walk must pass by without waiting on them or going round in them: links that lead
// back up or to each other, a link to a directory (not followed, so its pair is told once),
// and fifos, one named as an archive would be.
TEST(CollectionOddEntries, ArePassedBySilently) {
  const struct {
    const char* what;
    void (*make)(const std::string& root);
  } cases[] = {
      {"a link to its own directory",
       [](const std::string& root) { ASSERT_EQ(symlink(".", (root + "/loop").c_str()), 0); }},
      {"a link to the directory above",
       [](const std::string& root) { ASSERT_EQ(symlink("..", (root + "/ok/up").c_str()), 0); }},
      {"two links to each other",
       [](const std::string& root) {
         ASSERT_EQ(symlink("b.zip", (root + "/a.zip").c_str()), 0);
         ASSERT_EQ(symlink("a.zip", (root + "/b.zip").c_str()), 0);
       }},
      {"a link to the directory of the pair",
       [](const std::string& root) { ASSERT_EQ(symlink("ok", (root + "/again").c_str()), 0); }},
      {"a fifo",
       [](const std::string& root) { ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0); }},
      {"a fifo named as an archive",
       [](const std::string& root) {
         ASSERT_EQ(mkfifo((root + "/ok/GAME.ZIP").c_str(), 0644), 0);
       }},
  };
  for (const auto& one : cases) {
    temp_dir place;
    const std::string root = make_one_pair(place);
    one.make(root);
    program_result run = run_twinspot({"--collection", root});
    EXPECT_EQ(run.out, one_pair_line(root)) << one.what;
    EXPECT_EQ(run.err, "") << one.what;
    EXPECT_EQ(run.status, 0) << one.what;
  }
}

// A directory the user may not read is said on standard error, and the rest is still scanned.
TEST(CollectionOddEntries, AnUnreadableDirectoryIsSaid) {
  temp_dir place;
  const std::string root = make_one_pair(place);
  make_dated_file(place, "coll/locked/Q.COM", 1, utc(1994, 5, 6));
  make_dated_file(place, "coll/locked/Q.EXE", 1, utc(1994, 5, 6));
  chmod((root + "/locked").c_str(), 0);
  program_result run;
  std::string why_not;
  if (!run_unprivileged(place.path(), {"--collection", root}, run, why_not)) {
    // Root reads every directory, so only an unprivileged run shows the refusal.
    GTEST_SKIP() << why_not;
  }
  EXPECT_EQ(run.out, one_pair_line(root));
  EXPECT_EQ(run.err, "twinspot: " + root + "/locked: cannot read directory: Permission denied\n");
  EXPECT_EQ(run.status, 1);
}
