// build/twinspot over FAT images mounted with --mount (and --partition), as a user runs it:
// whole listings byte for byte, the mount errors, and damaged images read within their bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/fat_tools.h"

namespace {

// The tree every kind of volume gets, in this physical order:
//   \      ZAP.COM GAMES FOO.COM (in the slot of a deleted TEMP.TXT) README.TXT ZAP.EXE FOO.EXE
//   \GAMES  . .. DOOM.COM (made as "Doom.Com": long-name entries) DOOM.EXE (hidden) OLD (hidden
//           directory) FOO.COM FOO.EXE (a directory: no twin)
//   \GAMES\OLD  . .. A.COM A.EXE (system)
void build_tree(fat_image& image) {
  image.add_file("/ZAP.COM", 100, {1994, 5, 6, 13, 23, 40});
  image.add_directory("/GAMES");
  image.add_file("/TEMP.TXT", 10);
  image.add_file("/README.TXT", 10);
  image.remove("/TEMP.TXT");
  image.add_file("/FOO.COM", 65535, {1999, 9, 9, 9, 9, 8});
  image.add_file("/ZAP.EXE", 2000, {2001, 12, 31, 0, 5, 0});
  image.add_file("/FOO.EXE", 131072, {2000, 2, 29, 12, 0, 0});
  image.add_file("/GAMES/Doom.Com", 12345, {1980, 1, 1, 0, 0, 0});
  image.add_file("/GAMES/DOOM.EXE", 654321, {1993, 12, 10, 23, 59, 58});
  image.set_attribute("/GAMES/DOOM.EXE", "+h");
  image.add_directory("/GAMES/OLD");
  image.set_attribute("/GAMES/OLD", "+h");
  image.add_file("/GAMES/FOO.COM", 50);
  image.add_directory("/GAMES/FOO.EXE");
  image.add_file("/GAMES/OLD/A.COM", 1, {2107, 12, 31, 23, 59, 58});
  image.add_file("/GAMES/OLD/A.EXE", 0, {1985, 7, 4, 7, 30, 0});
  image.set_attribute("/GAMES/OLD/A.EXE", "+s");
}

// The spinner's ticks, numbered across the run from 1: bar, slash, hyphen, backslash.
std::string ticks(int first, int last) {
  std::string text;
  for (int tick = first; tick <= last; ++tick) {
    text += "|/-\\"[(tick - 1) % 4];
    text += '\b';
  }
  return text;
}

// A:\ /S in full mode. Ticks: the root's two COM files (1-2), its first two entries up to GAMES
// (3-4); GAMES' two COM files (5-6) and its entries up to OLD (7-11); OLD's COM file (12) and
// its four entries (13-16); GAMES' last two entries (17-18); the empty FOO.EXE directory's dots
// (19-20); the root's last four entries (21-24).
std::string full_listing() {
  const std::string root = "A:\\";
  const std::string games = "A:\\GAMES\\";
  const std::string old = "A:\\GAMES\\OLD\\";
  return ticks(1, 1) + listed_row(root + "ZAP.COM", 16, "    100", " 5-06-94", " 1:23 pm") +
         listed_row(root + "ZAP.EXE", 16, "   2000", "12-31-101", " 0:05 am") + ticks(2, 2) +
         listed_row(root + "FOO.COM", 16, "  65535", " 9-09-99", " 9:09 am") +
         listed_row(root + "FOO.EXE", 16, " 131072", " 2-29-100", "12:00 pm") + " \r\n" +
         ticks(3, 5) + listed_row(games + "DOOM.COM", 21, "  12345", " 1-01-80", " 0:00 am") +
         listed_row(games + "DOOM.EXE", 21, " 654321", "12-10-93", "11:59 pm") + ticks(6, 6) +
         " \r\n" + ticks(7, 12) +
         listed_row(old + "A.COM", 25, "      1", "12-31-207", "11:59 pm") +
         listed_row(old + "A.EXE", 25, "      0", " 7-04-85", " 7:30 am") + " \r\n" +
         ticks(13, 24) + finish_bytes;
}

std::string name_listing() {
  return crlf(
      "A:\\ZAP.COM\nA:\\ZAP.EXE\nA:\\FOO.COM\nA:\\FOO.EXE\n\n"
      "A:\\GAMES\\DOOM.COM\nA:\\GAMES\\DOOM.EXE\n\n"
      "A:\\GAMES\\OLD\\A.COM\nA:\\GAMES\\OLD\\A.EXE\n\n");
}

std::string run_listing(const std::vector<std::string>& arguments) {
  program_result result = run_twinspot(arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  return after_headings(result.out, "A:\\");
}

struct mounted_kind {
  const char* name;
  int kib;
  std::vector<std::string> options;
};

void PrintTo(const mounted_kind& c, std::ostream* out) {
  *out << c.name;
}

class MountedImage : public ::testing::TestWithParam<mounted_kind> {};

TEST_P(MountedImage, ListsTheTreeAsDosDoes) {
  temp_dir place;
  fat_image image(place, "disk.img", GetParam().kib, GetParam().options);
  build_tree(image);
  EXPECT_EQ(run_listing({"--mount", "A=" + image.path(), "A:\\", "/S"}), full_listing());
  EXPECT_EQ(run_listing({"--mount=a=" + image.path(), "A:\\", "/S", "/N"}), name_listing());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MountedImage,
                         ::testing::Values(mounted_kind{"Fat12Floppy", 1440, {"-F", "12"}},
                                           mounted_kind{"Fat16", 16384, {"-F", "16"}},
                                           mounted_kind{"Fat32", 40960, {"-F", "32", "-s", "1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MountedDisk, EachPartitionIsADriveOfItsOwn) {
  temp_dir place;
  test_disk disk = make_partitioned_disk(place);
  fat_image first(place, disk.path, disk.offsets[0]);
  first.add_file("/ONE.COM");
  first.add_file("/ONE.EXE");
  fat_image(place, disk.path, disk.offsets[1]).add_file("/TWO.COM");
  fat_image(place, disk.path, disk.offsets[1]).add_file("/TWO.EXE");
  fat_image logical(place, disk.path, disk.offsets[2]);
  build_tree(logical);
  const std::string mount = "A=" + disk.path;
  EXPECT_EQ(run_listing({"--mount", mount, "--partition", "A=5", "A:\\", "/S"}), full_listing());
  EXPECT_EQ(run_listing({"--partition=A=5", "--mount", mount, "A:\\", "/S", "/N"}), name_listing());
  EXPECT_EQ(run_listing({"--mount", mount, "A:\\", "/N"}), crlf("A:\\ONE.COM\nA:\\ONE.EXE\n\n"));
  EXPECT_EQ(run_listing({"--mount", mount, "--partition", "A=2", "A:\\", "/N"}),
            crlf("A:\\TWO.COM\nA:\\TWO.EXE\n\n"));
}

// A 4 MiB disk partitioned by sfdisk as `table` says, a FAT volume made in its first partition
// (at sector 2048) whatever its type.
std::string make_disk(const temp_dir& place, const std::string& name, const std::string& table) {
  const std::string path = place.make_file(name);
  EXPECT_EQ(truncate(path.c_str(), 4 << 20), 0);
  run_tool(place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path},
           "label: dos\nunit: sectors\n" + table);
  run_tool(place, {"mkfs.fat", "--offset=2048", "-F", "12", path, "1024"});
  return path;
}

TEST(MountErrors, OneLineAndStatusTwo) {
  temp_dir place;
  fat_image image(place, "floppy.img", 360, {"-F", "12"});
  std::string bytes = read_bytes(image.path());
  bytes[13] = 0;  // no sectors per cluster
  std::string broken = place.make_file("broken.img", bytes);
  test_disk disk = make_partitioned_disk(place);
  const std::string text = place.make_file("notes.txt", "Not a disk at all.\n");
  // The partition's type decides, not what it holds.
  const std::string linux_disk = make_disk(place, "linux.img", "start=2048, size=2048, type=83\n");
  const std::string two_types = make_disk(
      place, "two.img", "start=2048, size=2048, type=83\nstart=4096, size=2048, type=82\n");
  struct error_case {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const error_case& test : {
           error_case{
               {"--mount", "D=" + broken, "D:\\"},
               "twinspot: cannot mount D: " + broken + ": not a disk image, CD image or archive\n"},
           error_case{{"--mount", "D=" + disk.path, "--partition", "D=4", "D:\\"},
                      "twinspot: cannot mount D: " + disk.path +
                          ": no partition 4 (the disk has partitions 1, 2, 3 and 5)\n"},
           error_case{{"--mount", "D=" + disk.path, "--partition", "D=3", "D:\\"},
                      "twinspot: cannot mount D: " + disk.path +
                          ": partition 3 is an extended partition\n"},
           error_case{{"--mount", "D=" + image.path(), "--partition", "D=1", "D:\\"},
                      "twinspot: cannot mount D: " + image.path() +
                          ": no partition 1 (the image is a bare FAT volume)\n"},
           error_case{
               {"--mount", "D=" + text, "D:\\"},
               "twinspot: cannot mount D: " + text + ": not a disk image, CD image or archive\n"},
           error_case{{"--mount", "D=" + linux_disk, "D:\\"},
                      "twinspot: cannot mount D: " + linux_disk +
                          ": disk image with no FAT partition (partition 1 is type 0x83)\n"},
           error_case{{"--mount", "D=" + two_types, "D:\\"},
                      "twinspot: cannot mount D: " + two_types +
                          ": disk image with no FAT partition (partitions 1 and 2 are types 0x83 "
                          "and 0x82)\n"},
       }) {
    program_result result = run_twinspot(test.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test.message);
  }
}

// The numbers after the last two ", " before the closing ")" of a traced call (strace pads
// short calls with blanks before " = "): a read's count and offset.
bool count_and_offset(const std::string& line, std::uint64_t& count, std::uint64_t& offset) {
  const std::size_t result = line.rfind(" = ");
  if (result == std::string::npos) return false;
  const std::size_t end = line.find_last_not_of(' ', result);
  if (end == std::string::npos || line[end] != ')') return false;
  const std::size_t second = line.rfind(", ", end);
  const std::size_t first = second == std::string::npos ? second : line.rfind(", ", second - 1);
  if (first == std::string::npos) return false;
  count = std::stoull(line.substr(first + 2, second - first - 2));
  offset = std::stoull(line.substr(second + 2, end - second - 2));
  return true;
}

// Runs the program under strace, its threads too (the set-up and the scan run on one of their
// own), and checks every read of the image: read-only, and within the file. Returns how many
// reads there were.
int checked_reads(const temp_dir& place, const std::string& image) {
  const std::string log = place.path() + "/strace.log";
  // The leak checker of a sanitizer build cannot work under ptrace.
  // A damaged directory ends the run with status 1, which is no failure of the tool here.
  run_tool(place, {"sh", "-c", "\"$@\" || [ $? -eq 1 ]", "sh", "env", "ASAN_OPTIONS=detect_leaks=0",
                   "strace", "-f", "-o", log, "-e", "trace=openat,pread64,read", TWINSPOT_BINARY,
                   "--mount", "A=" + image, "A:\\", "/S"});
  const std::uint64_t size = read_bytes(image).size();
  const std::string opening = "openat(AT_FDCWD, \"" + image + "\", ";
  std::ifstream lines(log);
  std::string line;
  std::string image_fd;
  int reads = 0;
  while (std::getline(lines, line)) {
    line.erase(0, line.find_first_not_of("0123456789 "));  // the thread's number
    if (line.compare(0, opening.size(), opening) == 0) {
      const std::string flags = line.substr(opening.size(), line.find(')') - opening.size());
      EXPECT_EQ(flags.find("O_RDONLY"), 0u) << line;
      EXPECT_EQ(flags.find("O_WRONLY"), std::string::npos) << line;
      EXPECT_EQ(flags.find("O_RDWR"), std::string::npos) << line;
      image_fd = line.substr(line.rfind(" = ") + 3);
    } else if (!image_fd.empty() &&
               line.compare(0, 9 + image_fd.size(), "pread64(" + image_fd + ",") == 0) {
      std::uint64_t count = 0;
      std::uint64_t offset = 0;
      EXPECT_TRUE(count_and_offset(line, count, offset)) << line;
      EXPECT_LE(offset + count, size) << line;
      ++reads;
    } else if (!image_fd.empty()) {
      // Every read of the image goes through the bounded pread.
      EXPECT_NE(line.compare(0, 6 + image_fd.size(), "read(" + image_fd + ","), 0) << line;
    }
  }
  EXPECT_FALSE(image_fd.empty()) << "the image was never opened";
  return reads;
}

// How often a run under strace, its threads too, opens `image`.
int opens_of(const temp_dir& place, const std::string& image) {
  const std::string log = place.path() + "/opens.log";
  run_tool(place, {"sh", "-c", "\"$@\" || [ $? -eq 1 ]", "sh", "env", "ASAN_OPTIONS=detect_leaks=0",
                   "strace", "-f", "-o", log, "-e", "trace=openat", TWINSPOT_BINARY, "--mount",
                   "A=" + image, "A:\\", "/S"});
  const std::string opening = "openat(AT_FDCWD, \"" + image + "\", ";
  std::ifstream lines(log);
  std::string line;
  int opens = 0;
  while (std::getline(lines, line)) opens += line.find(opening) != std::string::npos ? 1 : 0;
  return opens;
}

TEST(MountedImages, EachIsOpenedOnceWhateverItHolds) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  temp_dir place;
  fat_image floppy(place, "floppy.img", 360, {"-F", "12"});
  floppy.add_file("/ONE.COM", 10);
  const std::string file = place.make_file("tree/ONE.COM", "x");
  const std::string cd = place.path() + "/disc.iso";
  run_tool(place, {"genisoimage", "-quiet", "-o", cd, place.path() + "/tree"});
  const std::string zip = place.path() + "/archive.zip";
  run_tool(place, {"zip", "-q", "-j", zip, file});
  for (const std::string& image : {floppy.path(), cd, zip}) {
    EXPECT_EQ(opens_of(place, image), 1) << image;
  }
}

TEST(MountedDamage, ReadsStayInsideTheImageAndLeaveItUnchanged) {
  temp_dir place;
  fat_image image(place, "floppy.img", 1440, {"-F", "12", "-s", "1"});
  build_tree(image);
  std::string bytes = read_bytes(image.path());
  test_layout layout = layout_of(bytes);
  const std::size_t games = entry_offset(bytes, "GAMES      ");
  const std::uint32_t games_cluster = entry_cluster(bytes, games);
  struct damage {
    const char* name;
    std::string bytes;
    std::string said;
  };
  std::vector<damage> cases;
  std::string looped = bytes;
  set_fat_entry(looped, layout, games_cluster, games_cluster);
  // The loop lies beyond the directory's end marker, which no search passes: nothing is lost.
  cases.push_back({"chain loop", looped, ""});
  std::string out_of_range = bytes;
  put_le(out_of_range, games + 26, 2, 0xFF0);
  cases.push_back({"cluster out of range", out_of_range,
                   "twinspot: A:\\GAMES: damaged directory: cluster outside the volume\n"});
  cases.push_back(
      {"truncated", bytes.substr(0, layout.data_offset + 3 * 512 + 100),
       "twinspot: A:\\GAMES\\OLD: damaged directory: read past the end of the image\n"
       "twinspot: A:\\GAMES\\FOO.EXE: damaged directory: read past the end of the image\n"});
  const std::size_t root = layout.data_offset - 224 * 32;
  cases.push_back({"truncated in the root", bytes.substr(0, root + 5 * 32 + 7),
                   "twinspot: A:\\: damaged directory: read past the end of the image\n"
                   "twinspot: A:\\GAMES: damaged directory: read past the end of the image\n"});
  for (const damage& test : cases) {
    SCOPED_TRACE(test.name);
    std::string path = place.make_file("damaged.img", test.bytes);
    EXPECT_GT(checked_reads(place, path), 0);
    EXPECT_EQ(read_bytes(path), test.bytes);
    program_result result = run_twinspot({"--mount", "A=" + path, "A:\\", "/S", "/N"});
    EXPECT_EQ(result.err, test.said);
    EXPECT_EQ(result.status, test.said.empty() ? 0 : 1);
  }
}

}  // namespace
