// The files an image names (a qcow2 backing file, a VHD parent, a VMDK extent, a cue sheet's
// data file) are opened only when they are regular files on a disk filesystem, relative names
// beside the image and absolute ones as written; everything else is one refusal that does not
// tell what stands there, and is never opened at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/container/image_tools.h"
#include "tests/container/vhd_writer.h"
#include "tests/host_tree.h"

namespace {

const std::string refusal = "not found or not a regular file on a disk filesystem";

// The first block device the tests may read, or "" when there is none.
std::string readable_block_device() {
  DIR* folder = opendir("/dev");
  if (folder == nullptr) return "";
  std::string found;
  while (dirent* entry = readdir(folder)) {
    const std::string path = std::string("/dev/") + entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
        access(path.c_str(), R_OK) == 0) {
      found = path;
      break;
    }
  }
  closedir(folder);
  return found;
}

bool have_strace() {
  return std::system("command -v strace >/dev/null 2>&1") == 0;
}

// The paths the program under strace opened, its threads too, as it opens a file an image names
// (the sanitizers' runtime opens files of /proc of its own, but never so).
std::string opened_paths(const temp_dir& place, const std::vector<std::string>& arguments) {
  const std::string log = place.path() + "/opens.log";
  std::vector<std::string> command = {"sh",
                                      "-c",
                                      "\"$@\" || true",
                                      "sh",
                                      "env",
                                      "ASAN_OPTIONS=detect_leaks=0",
                                      "strace",
                                      "-f",
                                      "-o",
                                      log,
                                      "-e",
                                      "trace=open,openat",
                                      TWINSPOT_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  run_tool(place, command);
  std::istringstream lines(read_bytes(log));
  std::string line, opened;
  while (std::getline(lines, line)) {
    if (line.find("O_NOCTTY") != std::string::npos) opened += line + "\n";
  }
  return opened;
}

// A qcow2 image `file` in the folder "images" whose backing file is recorded as `name`, of the
// floppy's size.
std::string qcow2_backed_by(const temp_dir& place, const std::string& name,
                            const std::string& file = "top.qcow2") {
  run_tool(place, {"env", "-C", place.path() + "/images", "qemu-img", "create", "-q", "-f", "qcow2",
                   "-u", "-b", name, "-F", "raw", file, "1440K"});
  return place.path() + "/images/" + file;
}

TEST(referenced_files, a_backing_name_opens_only_a_regular_file_on_a_disk_filesystem) {
  temp_dir place;
  place.make_dir("images");
  fat_image floppy(place, "images/base.img", 1440, {"-F", "12"});
  floppy.add_file("/EDIT.COM");
  floppy.add_file("/EDIT.EXE");
  const std::string images = place.path() + "/images/";
  std::filesystem::create_directories(place.path() + "/other");
  std::filesystem::copy_file(floppy.path(), place.path() + "/other/up.img");
  ASSERT_EQ(mkfifo((images + "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(images + "folder");
  const std::string block = readable_block_device();
  struct target {
    std::string name;  // as the image records it
    bool opens;
  };
  std::vector<target> targets = {
      {"base.img", true},
      {images + "base.img", true},
      {"../other/up.img", true},
      {"./../images/base.img", true},
      {"missing.img", false},
      {"pipe", false},
      {"folder", false},
      {"/dev/zero", false},
      {"/dev/null", false},
      {"/proc/self/environ", false},
      {"../../../../../../../../../../proc/self/environ", false},
      {"/sys/kernel/address_bits", false},
  };
  if (!block.empty()) targets.push_back({block, false});
  // A link to each is what it leads to; a dangling one is missing.
  const std::size_t plain = targets.size();
  for (std::size_t i = 0; i < plain; ++i) {
    const std::string link = "link" + std::to_string(i);
    const std::string to = targets[i].name[0] == '/' ? targets[i].name : images + targets[i].name;
    std::filesystem::create_symlink(to, images + link);
    targets.push_back({link, targets[i].opens});
  }
  const bool traced = have_strace();
  for (const target& t : targets) {
    SCOPED_TRACE(t.name);
    const std::string top = qcow2_backed_by(place, t.name);
    const std::vector<std::string> arguments = {"--no-tone", "--mount", "A=" + top, "A:\\", "/N"};
    const program_result result = run_twinspot(arguments);
    if (t.opens) {
      EXPECT_EQ(result.out,
                title_box_bytes() + heading_bytes("A:\\") + pair_lines("A:\\", "EDIT") + "\r\n");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "twinspot: cannot mount A: " + top + ": backing file " + t.name + ": " +
                              refusal + "\n");
    EXPECT_EQ(result.status, 2);
    // Refused before it is opened: no open of a device, fifo or pseudo file ever happens.
    if (traced) {
      const std::string opens = opened_paths(place, arguments);
      EXPECT_EQ(opens.find("\"" + t.name + "\""), std::string::npos);
      EXPECT_EQ(opens.find("\"" + images + t.name + "\""), std::string::npos);
    }
  }
}

// One rule for every kind of name an image holds, and the name shown by the printable rule:
// no control byte of it reaches the terminal.
TEST(referenced_files, every_kind_of_recorded_name_is_refused_alike) {
  temp_dir place;
  std::filesystem::create_directories(place.path() + "/images");
  const std::string images = place.path() + "/images/";
  const std::string environ = "/proc/self/environ";
  const std::string csi_name =
      "\x1B[2J\xC2\x9B"
      "31m\x9B"
      "0m\xC2\x9D"
      "0;x\x07.img";
  const std::string shown_csi = "?[2J?31m?0m?0;x?.img";

  struct recorded_case {
    const char* kind;
    std::string path;
    std::string reason;
  };
  std::vector<recorded_case> cases;
  cases.push_back({"qcow2 backing file", qcow2_backed_by(place, environ),
                   "backing file " + environ + ": " + refusal});
  cases.push_back({"qcow2 backing name with controls",
                   qcow2_backed_by(place, csi_name, "csi.qcow2"),
                   "backing file " + shown_csi + ": " + refusal});

  const std::string descriptor =
      "# Disk DescriptorFile\nversion=1\nCID=fffffffe\n"
      "parentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
      "RW 2880 FLAT \"" +
      environ + "\" 0\n";
  std::ofstream(images + "disk.vmdk", std::ios::binary) << descriptor;
  cases.push_back({"VMDK extent", images + "disk.vmdk", "extent " + environ + ": " + refusal});

  std::ofstream(images + "disc.cue", std::ios::binary)
      << "FILE \"" << environ << "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  cases.push_back(
      {"cue sheet", images + "disc.cue", "cue sheet names " + environ + ": " + refusal});

  const std::string disk(1 << 20, '\0');
  std::ofstream(images + "child.vhd", std::ios::binary)
      << differencing_vhd(disk, noise(disk.size(), 1), 65536, "",
                          {{"W2ru", utf16("..\\..\\..\\..\\..\\..\\proc\\self\\environ", false)}});
  cases.push_back({"VHD parent", images + "child.vhd", ""});

  for (const recorded_case& c : cases) {
    SCOPED_TRACE(c.kind);
    const program_result result = run_twinspot({"--no-tone", "--mount", "A=" + c.path, "A:\\"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
    if (!c.reason.empty()) {
      EXPECT_EQ(result.err, "twinspot: cannot mount A: " + c.path + ": " + c.reason + "\n");
    } else {
      EXPECT_NE(result.err.find(": " + refusal + "\n"), std::string::npos) << result.err;
    }
    for (char byte : result.err) {
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_FALSE(value == 0x1B || value == 0x07 || (value >= 0x80 && value <= 0x9F))
          << testing::PrintToString(result.err);
    }
  }
}

}  // namespace
