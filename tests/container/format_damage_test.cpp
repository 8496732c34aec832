// Damaged VHDX, QED and Parallels images: each is refused with the format and the fault, or
// opens and stops short where it cannot be read, never returning a wrong byte.
#include <gtest/gtest.h>

#include <functional>

#include "tests/container/image_tools.h"

namespace {

struct damage_case {
  const char* name;
  std::vector<std::string> convert;  // qemu-img convert's options for the floppy
  std::function<void(std::string&)> change;
  const char* reason;  // null when the image opens and reads stop short
};

void PrintTo(const damage_case& how, std::ostream* out) {
  *out << how.name;
}

void cut_to_half(std::string& bytes) {
  bytes.resize(bytes.size() / 2);
}

const std::vector<std::string> vhdx = {"-O", "vhdx"};
const std::vector<std::string> qed = {"-O", "qed"};
const std::vector<std::string> parallels = {"-O", "parallels"};

const damage_case damage_cases[] = {
    {"vhdx_both_headers", vhdx,
     [](std::string& b) {
       b[(64 << 10) + 200] ^= 1;
       b[(128 << 10) + 200] ^= 1;
     },
     "VHDX image: header checksum wrong"},
    {"vhdx_both_region_tables", vhdx,
     [](std::string& b) {
       b[(192 << 10) + 20] ^= 1;
       b[(256 << 10) + 20] ^= 1;
     },
     "VHDX image: region table checksum wrong"},
    {"vhdx_one_header", vhdx, [](std::string& b) { b[(64 << 10) + 200] ^= 1; }, nullptr},
    {"vhdx_cut_short", vhdx, cut_to_half, "VHDX image: block lies outside the file"},
    {"qed_unknown_feature", qed, [](std::string& b) { put_le(b, 16, 8, 1 << 10); },
     "QED image: unsupported features"},
    {"qed_cluster_size", qed, [](std::string& b) { put_le(b, 4, 4, 1000); },
     "QED image: cluster size is not valid"},
    {"qed_l1_table_past_the_end", qed, [](std::string& b) { put_le(b, 40, 8, b.size()); },
     "QED image: L1 table points past the end of the file"},
    {"qed_cut_short", qed, cut_to_half, nullptr},
    {"parallels_unknown_version", parallels, [](std::string& b) { put_le(b, 16, 4, 3); },
     "Parallels image: unsupported version"},
    {"parallels_table_smaller_than_the_disk", parallels,
     [](std::string& b) { put_le(b, 32, 4, 1); },
     "Parallels image: table is smaller than the disk"},
    {"parallels_cut_short", parallels, cut_to_half,
     "Parallels image: cluster lies outside the file"},
};

class damaged_format : public testing::TestWithParam<damage_case> {};

TEST_P(damaged_format, fails_with_its_reason_or_stops_short_with_right_bytes) {
  temp_dir dir;
  const std::string floppy = make_floppy(dir, "floppy.raw");
  const std::string path = convert_image(dir, floppy, GetParam().convert, "disk.img");
  std::string bytes = read_bytes(path);
  GetParam().change(bytes);
  write_bytes(path, bytes);
  if (GetParam().reason != nullptr) {
    EXPECT_EQ(open_reason(path), GetParam().reason);
    return;
  }
  std::unique_ptr<disk_image> image = open_image(path);
  ASSERT_NE(image, nullptr);
  const std::string read = read_until_short(*image);
  std::string raw = read_bytes(floppy);
  raw.resize(image->size(), '\0');
  EXPECT_TRUE(raw.compare(0, read.size(), read) == 0) << "a wrong byte before the damage";
}

INSTANTIATE_TEST_SUITE_P(containers, damaged_format, testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(damaged_format, a_missing_qed_backing_file_is_named) {
  temp_dir dir;
  run_tool(dir, {"env", "-C", dir.path(), "qemu-img", "create", "-q", "-f", "qed", "-u", "-b",
                 "base.qed", "-F", "qed", "disk.qed", "1M"});
  EXPECT_EQ(open_reason(dir.path() + "/disk.qed"),
            "backing file base.qed: not found or not a regular file on a disk filesystem");
}

}  // namespace
