// build/twinspot over FAT disks in emulator containers, as a user runs it: a floppy and a
// partitioned disk converted by qemu-img (and the floppy written as IMD) must list byte for
// byte as their raw sources do, and those as DOS does; a damaged container is one line on
// standard error, never a crash.
#include <gtest/gtest.h>

#include <functional>

#include "tests/container/image_tools.h"
#include "tests/container/imd_writer.h"
#include "tests/container/td0_writer.h"
#include "tests/host_tree.h"

namespace {

// The tree every source volume gets, in this physical order:
//   \           EDIT.COM FILLER.DAT GAMES EDIT.EXE
//   \GAMES      . .. TETRIS.COM TETRIS.EXE CHESS.EXE (no twin) OLD (hidden)
//   \GAMES\OLD  . .. PONG.COM PONG.EXE
// The filler puts the directories made after it past the first clusters, grains and blocks of
// the container, so that a wrong mapping reads the wrong directory.
void build_tree(fat_image& image) {
  image.add_file("/EDIT.COM", 1536, {1991, 3, 14, 9, 10, 0});
  image.add_file("/FILLER.DAT", 600000);
  image.add_directory("/GAMES");
  image.add_file("/EDIT.EXE", 9216, {1993, 6, 20, 16, 45, 0});
  image.add_file("/GAMES/TETRIS.COM", 3072, {1989, 6, 6, 6, 6, 0});
  image.add_file("/GAMES/TETRIS.EXE", 14848, {1992, 8, 8, 20, 30, 0});
  image.add_file("/GAMES/CHESS.EXE", 100);
  image.add_directory("/GAMES/OLD");
  image.set_attribute("/GAMES/OLD", "+h");
  image.add_file("/GAMES/OLD/PONG.COM", 512, {1985, 10, 1, 0, 30, 0});
  image.add_file("/GAMES/OLD/PONG.EXE", 2048, {1988, 12, 24, 23, 59, 58});
}

// A:\ /S in full mode. Ticks, from 0: the root's COM file (0) and its entries up to GAMES
// (1-3); GAMES' COM file (4) and its entries (5-10); OLD's COM file (11) and its entries
// (12-15); the root's last entry (16).
std::string full_listing() {
  return tick(0) + listed(16, "A:\\EDIT.COM", 1536, 3, 14, 91, 9, 10) +
         listed(16, "A:\\EDIT.EXE", 9216, 6, 20, 93, 16, 45) + " \r\n" + ticks(1, 3) + tick(4) +
         listed(21, "A:\\GAMES\\TETRIS.COM", 3072, 6, 6, 89, 6, 6) +
         listed(21, "A:\\GAMES\\TETRIS.EXE", 14848, 8, 8, 92, 20, 30) + " \r\n" + ticks(5, 6) +
         tick(11) + listed(25, "A:\\GAMES\\OLD\\PONG.COM", 512, 10, 1, 85, 0, 30) +
         listed(25, "A:\\GAMES\\OLD\\PONG.EXE", 2048, 12, 24, 88, 23, 59) + " \r\n" + ticks(12, 4) +
         tick(16) + finish_bytes;
}

const std::string name_listing = pair_lines("A:\\", "EDIT") + "\r\n" +
                                 pair_lines("A:\\GAMES\\", "TETRIS") + "\r\n" +
                                 pair_lines("A:\\GAMES\\OLD\\", "PONG") + "\r\n";

// The runs over a source: mount options (the image path follows "A=") and the listing expected.
struct mount_run {
  std::vector<std::string> options;
  bool name_only;
};

const std::vector<mount_run> floppy_runs = {{{}, false}, {{}, true}};
// Partition 1 is the FAT12 volume and the default; partition 2 the FAT16 one.
const std::vector<mount_run> disk_runs = {
    {{}, false},
    {{"--partition", "A=1"}, false},
    {{"--partition", "A=1"}, true},
    {{"--partition", "A=2"}, false},
    {{"--partition", "A=2"}, true},
};

program_result run_on(const std::string& image, const mount_run& run) {
  std::vector<std::string> arguments = {"--no-tone", "--mount", "A=" + image};
  arguments.insert(arguments.end(), run.options.begin(), run.options.end());
  arguments.push_back("A:\\");
  arguments.push_back("/S");
  if (run.name_only) arguments.push_back("/N");
  return run_in(".", arguments);
}

// The floppy and the disk, made once for all the tests of this file.
class mount_sources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    place_ = new temp_dir;
    fat_image floppy(*place_, "floppy.raw", 1440, {"-F", "12"});
    build_tree(floppy);
    const test_disk disk = make_partitioned_disk(*place_);
    for (int partition : {0, 1}) {
      fat_image volume(*place_, disk.path, disk.offsets[partition]);
      build_tree(volume);
    }
    floppy_path_ = new std::string(floppy.path());
    disk_path_ = new std::string(disk.path);
  }
  static void TearDownTestSuite() {
    delete floppy_path_;
    delete disk_path_;
    delete place_;
  }
  static const std::string& source(bool disk) { return disk ? *disk_path_ : *floppy_path_; }
  static const std::vector<mount_run>& runs(bool disk) { return disk ? disk_runs : floppy_runs; }

 private:
  static temp_dir* place_;
  static std::string* floppy_path_;
  static std::string* disk_path_;
};

temp_dir* mount_sources::place_ = nullptr;
std::string* mount_sources::floppy_path_ = nullptr;
std::string* mount_sources::disk_path_ = nullptr;

TEST_F(mount_sources, the_raw_images_list_as_dos_does) {
  for (bool disk : {false, true}) {
    for (const mount_run& run : runs(disk)) {
      const program_result result = run_on(source(disk), run);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(after_headings(result.out, "A:\\"), run.name_only ? name_listing : full_listing())
          << source(disk) << (run.name_only ? " /N" : "");
    }
  }
}

// Makes the container in `place` from the raw image at `raw`; returns its path.
using container_maker = std::function<std::string(const temp_dir& place, const std::string& raw)>;

container_maker converted(const std::vector<std::string>& options, const std::string& name) {
  return [options, name](const temp_dir& place, const std::string& raw) {
    return convert_image(place, raw, options, name);
  };
}

struct container_case {
  const char* name;
  container_maker make;
  bool floppy_only;
};

void PrintTo(const container_case& how, std::ostream* out) {
  *out << how.name;
}

const container_case container_cases[] = {
    {"vhd_dynamic", converted({"-O", "vpc"}, "disk.vhd"), false},
    {"vhd_fixed", converted({"-O", "vpc", "-o", "subformat=fixed"}, "disk.vhd"), false},
    {"qcow2", converted({"-O", "qcow2"}, "disk.qcow2"), false},
    {"qcow2_compressed", converted({"-O", "qcow2", "-c"}, "disk.qcow2"), false},
    {"qcow2_zstd", converted({"-O", "qcow2", "-c", "-o", "compression_type=zstd"}, "disk.qcow2"),
     false},
    {"qcow2_extended_l2", converted({"-O", "qcow2", "-o", "extended_l2=on"}, "disk.qcow2"), false},
    {"qcow2_over_a_backing_file",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/overlay.qcow2";
       run_tool(place, {"qemu-img", "create", "-q", "-f", "qcow2", "-b", raw, "-F", "raw", path});
       return path;
     },
     false},
    {"vmdk", converted({"-O", "vmdk"}, "disk.vmdk"), false},
    {"vmdk_delta_over_a_base",
     [](const temp_dir& place, const std::string& raw) {
       convert_image(place, raw, {"-O", "vmdk"}, "base.vmdk");
       run_tool(place, {"env", "-C", place.path(), "qemu-img", "create", "-q", "-f", "vmdk", "-b",
                        "base.vmdk", "-F", "vmdk", "delta.vmdk"});
       return place.path() + "/delta.vmdk";
     },
     false},
    {"vdi_static", converted({"-O", "vdi", "-o", "static=on"}, "disk.vdi"), false},
    {"vdi_dynamic", converted({"-O", "vdi"}, "disk.vdi"), false},
    {"vhdx_dynamic", converted({"-O", "vhdx"}, "disk.vhdx"), false},
    {"vhdx_fixed", converted({"-O", "vhdx", "-o", "subformat=fixed"}, "disk.vhdx"), false},
    {"qed", converted({"-O", "qed"}, "disk.qed"), false},
    {"qed_over_a_backing_file",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/overlay.qed";
       run_tool(place, {"qemu-img", "create", "-q", "-f", "qed", "-b", raw, "-F", "raw", path});
       return path;
     },
     false},
    {"parallels", converted({"-O", "parallels"}, "disk.hdd"), false},
    {"chd",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/disk.chd";
       run_tool(place, {"chdman", "createhd", "-i", raw, "-o", path});
       return path;
     },
     false},
    {"imd",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/floppy.imd";
       write_bytes(path, imd_file(floppy_tracks(read_bytes(raw))));
       return path;
     },
     true},
    {"td0",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/floppy.td0";
       write_bytes(path, td0_file(td0_floppy_tracks(read_bytes(raw)), {}));
       return path;
     },
     true},
    {"td0_compressed",
     [](const temp_dir& place, const std::string& raw) {
       const std::string path = place.path() + "/floppy.td0";
       write_bytes(path, td0_file(td0_floppy_tracks(read_bytes(raw)), {true, "a comment", 21}));
       return path;
     },
     true},
};

// Every container of the floppy (false) and of the disk (true).
std::vector<std::tuple<container_case, bool>> containers_and_sources() {
  std::vector<std::tuple<container_case, bool>> cases;
  for (const container_case& how : container_cases) {
    cases.push_back({how, false});
    if (!how.floppy_only) cases.push_back({how, true});
  }
  return cases;
}

class contained : public mount_sources,
                  public testing::WithParamInterface<std::tuple<container_case, bool>> {};

TEST_P(contained, lists_byte_for_byte_as_its_raw_source) {
  const auto& [how, disk] = GetParam();
  temp_dir place;
  const std::string image = how.make(place, source(disk));
  for (const mount_run& run : runs(disk)) {
    const program_result raw = run_on(source(disk), run);
    const program_result result = run_on(image, run);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, raw.out)
        << (run.options.empty() ? "" : run.options.back()) << (run.name_only ? " /N" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(containers, contained, testing::ValuesIn(containers_and_sources()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_disk" : "_floppy");
                         });

// Where the disk's byte `offset` lies in a dynamic VHD whose first block holds it.
std::size_t vhd_file_offset(const std::string& vhd, std::size_t offset) {
  const std::size_t header = 512;
  const std::size_t block_table = get_be(vhd, header + 16, 8);
  const std::size_t block_sectors = get_be(vhd, header + 32, 4) / 512;
  const std::size_t bitmap_bytes = (block_sectors / 8 + 511) / 512 * 512;
  return get_be(vhd, block_table, 4) * 512 + bitmap_bytes + offset;
}

// The byte offset of OLD's directory in the raw floppy.
std::size_t old_directory_offset(const std::string& raw) {
  const test_layout layout = layout_of(raw);
  auto cluster_offset = [&](std::uint32_t cluster) {
    return layout.data_offset + (cluster - 2) * layout.cluster_bytes;
  };
  const std::size_t games = cluster_offset(entry_cluster(raw, entry_offset(raw, "GAMES      ")));
  return cluster_offset(entry_cluster(raw, entry_offset(raw, "OLD        ", games)));
}

TEST_F(mount_sources, a_vhd_cut_short_lists_what_it_holds_or_is_not_mounted) {
  temp_dir place;
  const std::string raw = read_bytes(source(false));
  const std::string vhd =
      read_bytes(convert_image(place, source(false), {"-O", "vpc"}, "disk.vhd"));
  struct cut_case {
    const char* name;
    std::size_t length;
    std::string out;  // after the headings
    std::string err;  // after "twinspot: "
    int status;
  };
  const std::string path = place.path() + "/cut.vhd";
  const cut_case cases[] = {
      {"before OLD's directory", vhd_file_offset(vhd, old_directory_offset(raw)),
       pair_lines("A:\\", "EDIT") + "\r\n" + pair_lines("A:\\GAMES\\", "TETRIS") + "\r\n",
       "A:\\GAMES\\OLD: damaged directory: read past the end of the image", 1},
      {"in the dynamic header", 1000, "",
       "cannot mount A: " + path + ": VHD dynamic header is missing", 2},
  };
  for (const cut_case& cut : cases) {
    SCOPED_TRACE(cut.name);
    write_bytes(path, vhd.substr(0, cut.length));
    const program_result result = run_on(path, {{}, true});
    EXPECT_EQ(result.err, "twinspot: " + cut.err + "\n");
    EXPECT_EQ(result.status, cut.status);
    EXPECT_EQ(cut.status == 2 ? result.out : after_headings(result.out, "A:\\"), cut.out);
  }
}

TEST(damaged_container, a_qcow2_whose_backing_file_is_missing_is_not_mounted) {
  temp_dir place;
  const std::string path = place.path() + "/disk.qcow2";
  run_tool(place, {"env", "-C", place.path(), "qemu-img", "create", "-q", "-f", "qcow2", "-u", "-b",
                   "base.qcow2", "-F", "qcow2", "disk.qcow2", "1M"});
  const program_result result = run_on(path, {{}, false});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(
      result.err,
      "twinspot: cannot mount A: " + path +
          ": backing file base.qcow2: not found or not a regular file on a disk filesystem\n");
  EXPECT_EQ(result.status, 2);
}

// The set-up opens a chain of backing files one level a call; it runs on the program's own
// stack, so a shell that leaves the process a few kilobytes of stack ends nothing. (Below
// about 20 KiB the system's loader itself fails before the program starts.)
TEST(small_stack, the_deepest_backing_chain_mounts_under_ulimit_s_20) {
  temp_dir place;
  fat_image floppy(place, "layer0.img", 1440, {"-F", "12"});
  floppy.add_file("/EDIT.COM");
  floppy.add_file("/EDIT.EXE");
  std::string below = "layer0.img";
  std::string format = "raw";
  for (int layer = 1; layer < 16; ++layer) {
    const std::string name = "layer" + std::to_string(layer) + ".qcow2";
    run_tool(place, {"env", "-C", place.path(), "qemu-img", "create", "-q", "-f", "qcow2", "-b",
                     below, "-F", format, name});
    below = name;
    format = "qcow2";
  }
  program_options options;
  options.ulimit = "-s 20";
  // The stack's place changes from run to run; a few runs see more than one.
  for (int run = 0; run < 4; ++run) {
    const program_result result = run_twinspot(
        {"--no-tone", "--mount", "A=" + place.path() + "/" + below, "A:\\", "/N"}, options);
    EXPECT_EQ(result.out,
              title_box_bytes() + heading_bytes("A:\\") + pair_lines("A:\\", "EDIT") + "\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
