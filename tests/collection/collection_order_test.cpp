// The order of a collection's report is the walk's whatever the number of workers and however
// long each piece takes: an archive early in the order that takes far longer than all that
// follows it, directories and files whose names sort about a directory's slash, a long run of
// files with archives among them, and a tree deeper than a DOS path reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/json_support.h"
#include "tests/run_program.h"

namespace {

const char order_script[] = R"(
import os, zipfile
def put(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
def pair(folder, stem="P"):
    put(folder + "/" + stem + ".COM", b"c")
    put(folder + "/" + stem + ".EXE", b"ee")
def archive(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for name in members:
            z.writestr(zipfile.ZipInfo(name, (1994, 5, 6, 13, 23, 40)), b"x")
# Each of its members is told, which takes a worker longer than the rest of the tree takes all.
archive("t/a/slow.zip", ["M%d/F%d.TXT" % (n % 50, n) for n in range(20000)] +
        ["GAME.COM", "GAME.EXE"])
# "d00" is scanned, then "d00-x", then "d00.zip", then "d00/sub": '-' < '.' < '/'.
for n in range(100):
    d = "t/b/d%02d" % n
    pair(d)
    pair(d + "/sub")
    pair(d + "-x")
    archive(d + ".zip", ["X.COM", "X.EXE"])
    for f in range(5):
        put(d + "/f%d.txt" % f)
for n in range(300):
    if n % 50 == 7:
        archive("t/c/f%03d.zip" % n, ["R%d.COM" % n, "R%d.EXE" % n])
    else:
        put("t/c/f%03d.txt" % n, b"text")
d = "t/deep"
for level in range(30):
    d += "/level-%02d-of-a-deep-tree" % level
    if level % 10 == 9:
        pair(d, "L%d" % level)
archive(d + "/last.zip", ["Z.COM", "Z.EXE"])
)";

// One pair an archive and a directory: slow.zip's, four for each of the 100 directories, six
// archives in the long run, three directories and an archive deep down.
constexpr std::size_t expected_pairs = 1 + 4 * 100 + 6 + 3 + 1;

// The string value of `field` in a report line, or "" (the tree's paths need no escapes).
std::string field_of(const std::string& line, const std::string& field) {
  const std::string mark = "\"" + field + "\":\"";
  const std::size_t at = line.find(mark);
  if (at == std::string::npos) return "";
  const std::size_t start = at + mark.size();
  return line.substr(start, line.find('"', start) - start);
}

// Where a line stands in the walk: an archive's pair at the archive's path, a directory's at
// the directory's own, which sorts before everything below it.
std::string place_of(const std::string& line) {
  const std::string image = field_of(line, "image");
  if (!image.empty()) return image;
  const std::string host = field_of(line, "host");
  return host.substr(0, host.rfind('/'));
}

std::vector<std::string> places_in(const std::string& report) {
  std::vector<std::string> places;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    places.push_back(place_of(report.substr(at, end - at)));
    at = end + 1;
  }
  return places;
}

}  // namespace

TEST(CollectionOrder, IsTheWalksWhateverTheWorkersAndTheTimeEachPieceTakes) {
  temp_dir place;
  shell_result made = run_shell(place.path(), "python3 -", order_script);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string root = place.path() + "/t";
  program_options one;
  one.environment = {"TWINSPOT_WORKERS=1"};
  const program_result alone = run_twinspot({"--collection", root}, one);
  ASSERT_EQ(alone.err, "");
  ASSERT_EQ(alone.status, 0);
  const std::vector<std::string> places = places_in(alone.out);
  ASSERT_EQ(places.size(), expected_pairs) << alone.out;
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << alone.out;
  EXPECT_EQ(places.front(), root + "/a/slow.zip");
  for (const std::string workers : {"2", "7", ""}) {
    program_options options;
    if (!workers.empty()) options.environment = {"TWINSPOT_WORKERS=" + workers};
    const program_result run = run_twinspot({"--collection", root}, options);
    EXPECT_EQ(run.out, alone.out) << "workers: " << workers;
    EXPECT_EQ(run.err, "") << "workers: " << workers;
    EXPECT_EQ(run.status, 0) << "workers: " << workers;
  }
  expect_parsed_and_present(alone.out);
}

namespace {

// Twenty-five directories of 200-character names, deeper than a path the system takes in one
// call: the pair of the archive at the bottom is found (telling each file through its
// directory's descriptor), whatever the scans of the directories themselves say.
const char beyond_path_max_script[] = R"(
import os, zipfile
os.mkdir("t")
fd = os.open("t", os.O_RDONLY)
for level in range(25):
    os.mkdir("d" * 200, dir_fd=fd)
    below = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = below
with os.fdopen(os.open("a.zip", os.O_CREAT | os.O_WRONLY, dir_fd=fd), "wb") as out:
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("Z.COM", (1994, 5, 6, 13, 23, 40)), b"c")
        z.writestr(zipfile.ZipInfo("Z.EXE", (1994, 5, 6, 13, 23, 40)), b"ee")
)";

}  // namespace

TEST(CollectionOrder, TellsTheFilesOfATreeDeeperThanAPathReaches) {
  temp_dir place;
  shell_result made = run_shell(place.path(), "python3 -", beyond_path_max_script);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string archive = place.path() + "/t";
  for (int level = 0; level < 25; ++level) archive += "/" + std::string(200, 'd');
  archive += "/a.zip";
  const program_result run = run_twinspot({"--collection", place.path() + "/t"});
  EXPECT_EQ(run.out,
            "{\"dir\":\"A:\\\\\",\"com\":{\"dos\":\"A:\\\\Z.COM\",\"size\":1,"
            "\"time\":\"1994-05-06T13:23:40\",\"attributes\":\"A\",\"image\":\"" +
                archive +
                "\",\"kind\":\"zip\",\"layers\":[\"zip\"],\"path\":\"::/Z.COM\"},"
                "\"exe\":{\"dos\":\"A:\\\\Z.EXE\",\"size\":2,\"time\":\"1994-05-06T13:23:40\","
                "\"attributes\":\"A\",\"image\":\"" +
                archive +
                "\",\"kind\":\"zip\",\"layers\":[\"zip\"],\"path\":\"::/Z.EXE\"},"
                "\"newer\":\"same\"}\n");
}
