// Images made from real FAT disks by qemu-img (or, for what it cannot make, by the writers in
// this folder) must read back as the disks they were made from, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/drives/container/container_open.h"
#include "tests/container/image_tools.h"
#include "tests/container/imd_writer.h"
#include "tests/container/vhd_writer.h"

namespace {

// The two source disks, made once for all the tests of this file.
class source_disks : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    place_ = new temp_dir;
    floppy_path_ = new std::string(make_floppy(*place_, "floppy.raw"));
    hard_path_ = new std::string(make_hard_disk(*place_, "hard.raw"));
  }
  static void TearDownTestSuite() {
    delete floppy_path_;
    delete hard_path_;
    delete place_;
  }
  static const std::string& source(bool hard) { return hard ? *hard_path_ : *floppy_path_; }

 private:
  static temp_dir* place_;
  static std::string* floppy_path_;
  static std::string* hard_path_;
};

temp_dir* source_disks::place_ = nullptr;
std::string* source_disks::floppy_path_ = nullptr;
std::string* source_disks::hard_path_ = nullptr;

struct conversion {
  const char* name;
  std::vector<std::string> options;  // for qemu-img convert
  const char* extension;
  const char* kind;
};

const conversion conversions[] = {
    {"vhd_dynamic", {"-O", "vpc"}, "vhd", "vhd"},
    {"vhd_fixed", {"-O", "vpc", "-o", "subformat=fixed"}, "vhd", "vhd"},
    {"qcow2", {"-O", "qcow2"}, "qcow2", "qcow2"},
    {"qcow2_v2_small_clusters",
     {"-O", "qcow2", "-o", "compat=0.10,cluster_size=4096"},
     "qcow2",
     "qcow2"},
    {"qcow2_compressed", {"-O", "qcow2", "-c"}, "qcow2", "qcow2"},
    {"qcow2_zstd", {"-O", "qcow2", "-c", "-o", "compression_type=zstd"}, "qcow2", "qcow2"},
    {"qcow2_extended_l2", {"-O", "qcow2", "-o", "extended_l2=on"}, "qcow2", "qcow2"},
    {"qcow2_extended_l2_zstd",
     {"-O", "qcow2", "-c", "-o", "extended_l2=on,compression_type=zstd"},
     "qcow2",
     "qcow2"},
    {"vmdk_sparse", {"-O", "vmdk"}, "vmdk", "vmdk"},
    {"vmdk_flat", {"-O", "vmdk", "-o", "subformat=monolithicFlat"}, "vmdk", "vmdk"},
    {"vmdk_stream", {"-O", "vmdk", "-o", "subformat=streamOptimized"}, "vmdk", "vmdk"},
    {"vdi_dynamic", {"-O", "vdi"}, "vdi", "vdi"},
    {"vdi_static", {"-O", "vdi", "-o", "static=on"}, "vdi", "vdi"},
    {"vhdx_dynamic", {"-O", "vhdx"}, "vhdx", "vhdx"},
    {"vhdx_fixed", {"-O", "vhdx", "-o", "subformat=fixed"}, "vhdx", "vhdx"},
    {"vhdx_small_blocks", {"-O", "vhdx", "-o", "block_size=1M"}, "vhdx", "vhdx"},
    {"qed", {"-O", "qed"}, "qed", "qed"},
    {"qed_small_clusters", {"-O", "qed", "-o", "cluster_size=4096"}, "qed", "qed"},
    {"parallels", {"-O", "parallels"}, "hdd", "parallels"},
    {"parallels_small_clusters", {"-O", "parallels", "-o", "cluster_size=64K"}, "hdd", "parallels"},
};

class converted : public source_disks,
                  public testing::WithParamInterface<std::tuple<conversion, bool>> {};

TEST_P(converted, reads_the_source_disk_byte_for_byte) {
  const auto& [how, hard] = GetParam();
  temp_dir dir;
  const std::string target =
      convert_image(dir, source(hard), how.options, std::string("disk.") + how.extension);
  std::unique_ptr<disk_image> image = open_image(target);
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), how.kind);
  const std::string raw = read_bytes(source(hard));
  // Virtual PC rounds the disk up to whole cylinders of its geometry.
  if (std::string(how.kind) != "vhd") {
    EXPECT_EQ(image->size(), raw.size());
  }
  expect_reads(*image, raw);
}

INSTANTIATE_TEST_SUITE_P(qemu_img, converted,
                         testing::Combine(testing::ValuesIn(conversions), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_hard_disk" : "_floppy");
                         });

TEST_F(source_disks, a_file_of_no_container_reads_as_raw_and_stays_the_callers) {
  placed_file file;
  std::string reason;
  ASSERT_TRUE(open_host_file(source(false), file, reason)) << reason;
  ASSERT_NE(file.source, nullptr);
  std::unique_ptr<disk_image> image;
  EXPECT_EQ(open_container(file, image, reason), open_status::not_this_kind);
  EXPECT_EQ(image, nullptr);
  image = make_raw_image(file.source);
  EXPECT_STREQ(image->kind(), "raw");
  expect_reads(*image, read_bytes(source(false)));
}

// A write made with qemu-io: `pattern` over `length` bytes at `offset`, or zeros when negative.
struct write_step {
  std::uint64_t offset;
  std::size_t length;
  int pattern;
};

void apply(const temp_dir& place, const std::string& image, const std::vector<write_step>& steps,
           std::string& expected, const std::string& format = "qcow2") {
  std::vector<std::string> command = {"qemu-io", "-f", format};
  for (const write_step& step : steps) {
    const std::string where = std::to_string(step.offset) + " " + std::to_string(step.length);
    command.push_back("-c");
    command.push_back(step.pattern < 0 ? "write -z " + where
                                       : "write -P " + std::to_string(step.pattern) + " " + where);
    expected.replace(step.offset, step.length, step.length,
                     static_cast<char>(step.pattern < 0 ? 0 : step.pattern));
  }
  command.push_back(image);
  run_tool(place, command);
}

TEST_F(source_disks, a_qcow2_chain_reads_each_layers_writes_over_its_backing_file) {
  if (!have_tool("qemu-io")) GTEST_SKIP() << "qemu-io is not installed";
  temp_dir dir;
  std::string expected = read_bytes(source(true));
  write_bytes(dir.path() + "/base.raw", expected);
  dir.make_dir("layers");
  // Names relative to each image's own folder, as qemu-img records them.
  run_tool(dir, {"env", "-C", dir.path(), "qemu-img", "create", "-q", "-f", "qcow2", "-b",
                 "../base.raw", "-F", "raw", "layers/middle.qcow2"});
  apply(dir, dir.path() + "/layers/middle.qcow2",
        {{1000000, 70000, 0x5A}, {8 << 20, 131072, -1}, {(40 << 20) - 4096, 4096, 0x77}}, expected);
  run_tool(dir, {"env", "-C", dir.path(), "qemu-img", "create", "-q", "-f", "qcow2", "-b",
                 "middle.qcow2", "-F", "qcow2", "layers/top.qcow2"});
  apply(dir, dir.path() + "/layers/top.qcow2",
        {{1040000, 5000, 0xA5}, {(8 << 20) + 65536, 512, 0x33}}, expected);
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/layers/top.qcow2");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "qcow2");
  expect_reads(*image, expected);
}

TEST_F(source_disks, qcow2_subclusters_read_from_the_file_as_zeros_or_from_the_backing_file) {
  if (!have_tool("qemu-io")) GTEST_SKIP() << "qemu-io is not installed";
  temp_dir dir;
  std::string expected = read_bytes(source(true));
  write_bytes(dir.path() + "/base.raw", expected);
  // 64 KiB clusters of 2 KiB subclusters: writes of single subclusters, of runs across a
  // cluster's end, and of zeros leave the rest of their clusters to the backing file.
  run_tool(dir, {"env", "-C", dir.path(), "qemu-img", "create", "-q", "-f", "qcow2", "-o",
                 "extended_l2=on,cluster_size=64k", "-b", "base.raw", "-F", "raw", "top.qcow2"});
  apply(dir, dir.path() + "/top.qcow2",
        {{2048 * 3, 2048, 0x5A},
         {65536 - 4096, 8192, 0xA5},
         {(8 << 20) + 2048, 4096, -1},
         {(20 << 20) + 512, 100, 0x11}},
        expected);
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/top.qcow2");
  ASSERT_NE(image, nullptr);
  expect_reads(*image, expected);
}

TEST_F(source_disks, a_vmdk_delta_disk_reads_its_grains_over_its_parents) {
  if (!have_tool("qemu-io")) GTEST_SKIP() << "qemu-io is not installed";
  temp_dir dir;
  std::string expected = read_bytes(source(true));
  dir.make_dir("base");
  convert_image(dir, source(true), {"-O", "vmdk"}, "base/base.vmdk");
  run_tool(dir, {"env", "-C", dir.path(), "qemu-img", "create", "-q", "-f", "vmdk", "-b",
                 "base/base.vmdk", "-F", "vmdk", "delta.vmdk"});
  apply(dir, dir.path() + "/delta.vmdk",
        {{1000000, 70000, 0x5A}, {(8 << 20) + 512, 1024, 0x33}, {(40 << 20) - 4096, 4096, 0x77}},
        expected, "vmdk");
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/delta.vmdk");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "vmdk");
  expect_reads(*image, expected);
}

// A differencing VHD over a parent, found through the parent locators or the header's name.
struct differencing_case {
  const char* name;
  std::uint32_t block_bytes;
  const char* parent_file;  // made in the child's folder: ".raw" a copy, ".vhd" by qemu-img
  std::string header_name;
  std::vector<std::pair<std::string, std::string>> locators;  // code, path ("@" = the folder)
};

class differencing : public source_disks, public testing::WithParamInterface<differencing_case> {};

std::string locator_data(const std::string& code, const std::string& path) {
  if (code == "MacX") return "file://" + path;
  return utf16(path, false);
}

TEST_P(differencing, reads_the_childs_sectors_and_the_parents_elsewhere) {
  const differencing_case& how = GetParam();
  temp_dir dir;
  const std::string parent_raw = read_bytes(source(false));
  const std::string parent_path = dir.path() + "/" + how.parent_file;
  if (std::string(how.parent_file).ends_with(".vhd")) {
    convert_image(dir, source(false), {"-O", "vpc"}, how.parent_file);
  } else {
    write_bytes(parent_path, parent_raw);
  }
  std::string child = parent_raw;
  // Whole blocks, single sectors, and a run across a block boundary.
  child.replace(0, 512, noise(512, 10));
  child.replace(70 * 512, 3 * 512, noise(3 * 512, 11));
  const std::size_t boundary = how.block_bytes < child.size() ? how.block_bytes : child.size() / 2;
  child.replace(boundary - 1024, 4096, noise(4096, 12));
  child.replace(child.size() - 512, 512, noise(512, 13));
  std::vector<vhd_locator> locators;
  for (const auto& [code, path] : how.locators) {
    std::string resolved = path;
    if (resolved.starts_with("@")) resolved = dir.path() + "/" + resolved.substr(1);
    locators.push_back({code, locator_data(code, resolved)});
  }
  write_bytes(dir.path() + "/child.vhd",
              differencing_vhd(parent_raw, child, how.block_bytes, how.header_name, locators));
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/child.vhd");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "vhd");
  EXPECT_EQ(image->size(), child.size());
  expect_reads(*image, child);
}

const differencing_case differencing_cases[] = {
    {"relative_locator_to_a_dynamic_vhd",
     65536,
     "parent.vhd",
     "parent.vhd",
     {{"W2ru", ".\\parent.vhd"}, {"W2ku", "C:\\images\\parent.vhd"}}},
    {"file_url_after_a_missing_relative_one",
     2 << 20,
     "parent.raw",
     "",
     {{"W2ru", ".\\gone.raw"}, {"MacX", "@parent.raw"}}},
    {"absolute_windows_path_by_its_file_name",
     65536,
     "parent.raw",
     "other.raw",
     {{"W2ku", "D:\\disks\\parent.raw"}}},
    {"header_name_alone", 65536, "parent.raw", "parent.raw", {}},
};

INSTANTIATE_TEST_SUITE_P(vhd, differencing, testing::ValuesIn(differencing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(source_disks, an_imd_floppy_reads_its_sectors_in_number_order) {
  std::string expected = read_bytes(source(false));
  std::vector<imd_track> tracks = floppy_tracks(expected);
  // Sector 7 of cylinder 2, head 1 was unreadable when the floppy was imaged.
  imd_track& damaged = tracks[2 * 2 + 1];
  const auto recorded = std::find(damaged.numbers.begin(), damaged.numbers.end(), 7);
  damaged.sectors[recorded - damaged.numbers.begin()].clear();
  expected.replace(((2 * 2 + 1) * 18 + 6) * 512, 512, 512, '\0');
  // Tracks recorded last cylinder first: the order in the file is not the disk's.
  std::reverse(tracks.begin(), tracks.end());
  temp_dir dir;
  write_bytes(dir.path() + "/floppy.imd", imd_file(tracks));
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/floppy.imd");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "imd");
  EXPECT_EQ(image->size(), expected.size());
  expect_reads(*image, expected);
}

TEST_F(source_disks, threads_reading_at_once_see_the_same_bytes) {
  temp_dir dir;
  const std::string target = convert_image(
      dir, source(true), {"-O", "qcow2", "-c", "-o", "cluster_size=4096"}, "disk.qcow2");
  std::unique_ptr<disk_image> image = open_image(target);
  ASSERT_NE(image, nullptr);
  const std::string raw = read_bytes(source(true));
  std::vector<std::thread> readers;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::uint32_t state = 777 + t;
      std::string piece(20000, '\0');
      for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint64_t at = (std::uint64_t{state} * 31) % (raw.size() - piece.size());
        if (image->read(at, piece.data(), piece.size()) != piece.size() ||
            raw.compare(at, piece.size(), piece) != 0) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
