// The README's --json pipelines run for real (jq, xargs -0, rm, python3, mdel, sfdisk) over host
// trees and FAT images: each removes exactly the stale COM files. And runs side by side into
// one pipe keep every line whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"
#include "tests/json_support.h"

namespace {

// The fenced block after the README's line "<!-- json example: NAME -->".
std::string readme_example(const std::string& name) {
  std::ifstream stream(std::string(TWINSPOT_SOURCE_DIR) + "/README.md");
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::size_t marker = text.find("<!-- json example: " + name + " -->\n```sh\n");
  if (marker == std::string::npos) {
    ADD_FAILURE() << "the README has no example " << name;
    return "false";
  }
  std::size_t start = text.find('\n', text.find("```sh", marker)) + 1;
  return text.substr(start, text.find("```\n", start) - start);
}

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// `My DOS` below `base`: stale GAMES/Doom.com and Übel.com; zap.com newer and same.com as old as
// their twins, which stay.
void build_tree(const temp_dir& place, const std::string& base) {
  make_dated_file(place, base + "/My DOS/GAMES/Doom.com", 1, utc(1990, 1, 1));
  make_dated_file(place, base + "/My DOS/GAMES/doom.exe", 1, utc(1991, 1, 1));
  make_dated_file(place,
                  base +
                      "/My DOS/\xC3\x9C"
                      "bel.com",
                  1, utc(1990, 1, 1));
  make_dated_file(place,
                  base +
                      "/My DOS/\xC3\x9C"
                      "bel.exe",
                  1, utc(1990, 1, 1, 0, 0, 2));
  make_dated_file(place, base + "/My DOS/zap.com", 1, utc(1995, 1, 1));
  make_dated_file(place, base + "/My DOS/zap.exe", 1, utc(1994, 1, 1));
  make_dated_file(place, base + "/My DOS/same.com", 1, utc(1994, 1, 1));
  make_dated_file(place, base + "/My DOS/same.exe", 1, utc(1994, 1, 1));
}

void expect_only_stale_removed(const std::string& tree) {
  EXPECT_FALSE(exists(tree + "/GAMES/Doom.com"));
  EXPECT_FALSE(exists(tree + "/\xC3\x9C"
                             "bel.com"));
  for (const char* kept : {"/GAMES/doom.exe",
                           "/\xC3\x9C"
                           "bel.exe",
                           "/zap.com", "/zap.exe", "/same.com", "/same.exe"}) {
    EXPECT_TRUE(exists(tree + kept)) << kept;
  }
}

TEST(JsonPipeline, ReadmeRemovesTheStaleComFilesOfAHostTree) {
  temp_dir place;
  build_tree(place, "plain");
  shell_result removed = run_shell(place.path() + "/plain", readme_example("host"));
  EXPECT_EQ(removed.status, 0) << removed.err;
  expect_only_stale_removed(place.path() + "/plain/My DOS");

  // Below a directory whose name is no UTF-8, every path comes with host_hex: the first
  // pipeline leaves them alone, the second removes them.
  build_tree(place, "odd\xE9");
  const std::string odd = place.path() + "/odd\xE9";
  shell_result untouched = run_shell(odd, readme_example("host"));
  EXPECT_EQ(untouched.status, 0) << untouched.err;
  EXPECT_TRUE(exists(odd + "/My DOS/GAMES/Doom.com"));
  shell_result by_hex = run_shell(odd, readme_example("host_hex"));
  EXPECT_EQ(by_hex.status, 0) << by_hex.err;
  expect_only_stale_removed(odd + "/My DOS");
}

// What the image's pairs are after the pipeline: the COM paths, one a line.
std::string com_paths(const std::string& directory, const std::string& options) {
  shell_result listed =
      run_shell(directory, "twinspot --json " + options + " 'D:\\' /S | jq -r .com.path");
  EXPECT_EQ(listed.status, 0) << listed.err;
  return listed.out;
}

TEST(JsonPipeline, ReadmeRemovesTheStaleComFilesOfAnImage) {
  temp_dir place;
  fat_image floppy(place, "floppy.img", 1440, {"-F", "12"});
  floppy.add_directory("/GAMES");
  floppy.add_file("/GAMES/TETRIS.COM", 10, {1989, 6, 6, 6, 6, 6});
  floppy.add_file("/GAMES/TETRIS.EXE", 10, {1992, 8, 8, 20, 30, 0});
  floppy.set_attribute("/GAMES/TETRIS.COM", "+h");
  floppy.add_file("/ZAP.COM", 10, {1995, 1, 1, 0, 0, 0});
  floppy.add_file("/ZAP.EXE", 10, {1994, 1, 1, 0, 0, 0});
  // A name beyond ASCII, in code page 437 on the image, as the README tells mtools to read it.
  const std::vector<std::string> codepage = {
      "MTOOLSRC=" + place.make_file("rc437", "mtools_skip_check=1\ndefault_codepage=437\n"),
      "LC_ALL=C.UTF-8"};
  place.make_file("old", "x");
  shell_result copied = run_shell(place.path(),
                                  "touch -d 1990-01-01 old && mcopy -m -i floppy.img old "
                                  "'::/\xCE\x93.COM' && mcopy -i floppy.img old '::/\xCE\x93.EXE'",
                                  "", codepage);
  ASSERT_EQ(copied.status, 0) << copied.err;
  ASSERT_EQ(com_paths(place.path(), "--mount D=floppy.img"),
            "::/ZAP.COM\n::/\xCE\x93.COM\n::/GAMES/TETRIS.COM\n");

  shell_result removed = run_shell(place.path(), readme_example("image"), "", codepage);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(com_paths(place.path(), "--mount D=floppy.img"), "::/ZAP.COM\n");
}

TEST(JsonPipeline, ReadmeFindsThePartitionOffsetForMdel) {
  temp_dir place;
  test_disk disk = make_partitioned_disk(place);
  // The same stale pair in partition 2 and in logical partition 5: only 5's COM file goes.
  for (std::uint64_t offset : {disk.offsets[1], disk.offsets[2]}) {
    fat_image volume(place, disk.path, offset);
    volume.add_file("/OLD.COM", 10, {1990, 1, 1, 0, 0, 0});
    volume.add_file("/OLD.EXE", 10, {1991, 1, 1, 0, 0, 0});
    volume.add_file("/NEW.COM", 10, {1992, 1, 1, 0, 0, 0});
    volume.add_file("/NEW.EXE", 10, {1991, 1, 1, 0, 0, 0});
  }
  shell_result removed =
      run_shell(place.path(), readme_example("partition"), "", {"MTOOLS_SKIP_CHECK=1"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(com_paths(place.path(), "--mount D=disk.img --partition D=5"), "::/NEW.COM\n");
  EXPECT_EQ(com_paths(place.path(), "--mount D=disk.img --partition D=2"),
            "::/OLD.COM\n::/NEW.COM\n");
}

// Eight runs at once into one pipe: every line arrives whole, eight times.
TEST(JsonPipeline, ReadmeScansACollectionOfArchives) {
  temp_dir place;
  for (const char* name : {"one", "two words"}) {
    place.make_file(std::string("src/") + name + "/GAMES/X.COM", "c");
    place.make_file(std::string("src/") + name + "/GAMES/X.EXE", "e");
    place.make_file(std::string("src/") + name + "/README.TXT", "r");
    place.make_dir("srv/dos");
    run_tool(place, {"sh", "-c", "cd \"$0\" && TZ=UTC zip -qr \"$1\" .",
                     place.path() + "/src/" + name, place.path() + "/srv/dos/" + name + ".zip"});
  }
  // The README's collection lives in /srv/dos; here it is below the test's folder. In one run,
  // or one run an archive.
  for (const char* example : {"collection", "collection-xargs"}) {
    std::string script = readme_example(example);
    script.replace(script.find("/srv/dos"), 8, "srv/dos");
    shell_result scanned = run_shell(place.path(), script);
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    std::string lines = scanned.out;
    std::vector<std::string> sorted;
    for (std::size_t at = 0; at < lines.size();) {
      std::size_t end = lines.find('\n', at);
      sorted.push_back(lines.substr(at, end - at));
      at = end == std::string::npos ? lines.size() : end + 1;
    }
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"srv/dos/one.zip\t::/GAMES/X.COM",
                                                "srv/dos/two words.zip\t::/GAMES/X.COM"}))
        << example;
  }
}

// The README's indented session that begins "$ COMMAND": the command, and the lines below it
// (their indent taken off) up to the first empty line, as the output it shows.
struct readme_session {
  std::string command;
  std::string output;
};

readme_session readme_shown(const std::string& start) {
  std::ifstream stream(std::string(TWINSPOT_SOURCE_DIR) + "/README.md");
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find("\n    $ " + start);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the README shows no session " << start;
    return {"false", ""};
  }
  std::size_t line = at + 1;
  std::size_t end = text.find('\n', line);
  readme_session session{text.substr(line + 6, end - line - 6), ""};
  for (line = end + 1; text.compare(line, 4, "    ") == 0; line = end + 1) {
    end = text.find('\n', line);
    session.output += text.substr(line + 4, end - line - 4) + "\n";
  }
  return session;
}

// The sessions over the bundled sample image show what the program prints.
TEST(JsonPipeline, ReadmeSessionsOverTheSampleImageShowTheirOutput) {
  for (const char* start : {"twinspot --json --mount A=samples/sample.img",
                            "twinspot --charset=utf-8 --mount A=samples/sample.img"}) {
    const readme_session session = readme_shown(start);
    const shell_result run = run_shell(TWINSPOT_SOURCE_DIR, session.command);
    EXPECT_EQ(run.err, "") << session.command;  // head ends the first one early: no status
    EXPECT_EQ(run.out, session.output) << session.command;
  }
}

TEST(JsonPipeline, RunsSideBySideIntoOnePipeNeverSplitALine) {
  temp_dir tree;
  for (int directory = 0; directory < 30; ++directory) {
    for (int pair = 0; pair < 10; ++pair) {
      std::string name = "DIR" + std::to_string(directory) + "/PROGRAM" + std::to_string(pair);
      tree.make_file(name + ".COM", "x");
      tree.make_file(name + ".EXE", "x");
    }
  }
  shell_result counted =
      run_shell(tree.path(),
                "{ for run in 1 2 3 4 5 6 7 8; do twinspot --json /S & done; wait; } |"
                " jq -c . | sort | uniq -c | awk '{ print $1 }' | sort | uniq -c");
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, "    300 8\n");
}

}  // namespace
