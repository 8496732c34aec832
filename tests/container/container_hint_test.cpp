// A read-ahead hint given to an image must reach its file at the bytes a read of the same disk
// range then takes from it, through every container's map: the FAT drive hints the directories
// it reads next, and a hint that names other bytes (or none) leaves a cold scan waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/drives/container/container_open.h"
#include "tests/container/image_tools.h"

namespace {

using range = std::pair<std::uint64_t, std::uint64_t>;  // offset, length

// The image file, with a log of what the image reads of it and the hints it passes on.
class recording_source final : public byte_source {
 public:
  explicit recording_source(source_ptr file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_->size(); }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    const std::size_t got = file_->read(offset, buffer, length);
    reads.emplace_back(offset, got);
    return got;
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    hints.emplace_back(offset, length);
  }

  mutable std::vector<range> reads;
  mutable std::vector<range> hints;

 private:
  source_ptr file_;
};

// Whether the ranges of `hints` together hold all of `wanted`.
bool covered(const range& wanted, std::vector<range> hints) {
  std::sort(hints.begin(), hints.end());
  std::uint64_t at = wanted.first;
  const std::uint64_t end = wanted.first + wanted.second;
  for (const range& hint : hints) {
    if (hint.first > at) break;
    at = std::max(at, hint.first + hint.second);
    if (at >= end) return true;
  }
  return at >= end;
}

struct conversion {
  const char* name;
  std::vector<std::string> options;  // for qemu-img convert
};

const conversion conversions[] = {
    {"vhd_dynamic", {"-O", "vpc"}},
    {"vhd_fixed", {"-O", "vpc", "-o", "subformat=fixed"}},
    {"qcow2", {"-O", "qcow2"}},
    {"qcow2_small_clusters", {"-O", "qcow2", "-o", "compat=0.10,cluster_size=4096"}},
    {"qcow2_compressed", {"-O", "qcow2", "-c"}},
    {"qcow2_extended_l2", {"-O", "qcow2", "-o", "extended_l2=on"}},
    {"vhdx_dynamic", {"-O", "vhdx"}},
    {"qed", {"-O", "qed"}},
    {"parallels", {"-O", "parallels"}},
    {"vmdk_sparse", {"-O", "vmdk"}},
    {"vdi_dynamic", {"-O", "vdi"}},
    {"vdi_static", {"-O", "vdi", "-o", "static=on"}},
};

class hinted : public testing::TestWithParam<conversion> {};

// Each range is read through an image opened afresh, so that nothing the hint named is held
// from before; the tables the hint looks up are held from the hint on, so the read takes data.
TEST_P(hinted, names_the_file_bytes_a_read_of_the_same_range_takes) {
  temp_dir dir;
  const std::string raw = make_hard_disk(dir, "hard.raw");
  const std::string target = convert_image(dir, raw, GetParam().options, "disk.image");
  placed_file file;
  std::string reason;
  ASSERT_TRUE(open_host_file(target, file, reason)) << reason;
  auto recorder = std::make_shared<recording_source>(file.source);
  file.source = recorder;
  std::vector<std::uint8_t> buffer(20000);
  std::size_t checked = 0;
  for (std::uint64_t offset = 0; offset < 40 << 20; offset += 997 * 1024 + 123) {
    std::unique_ptr<disk_image> image;
    ASSERT_EQ(open_container(file, image, reason), open_status::opened) << reason;
    recorder->hints.clear();
    image->will_need(offset, buffer.size());
    const std::vector<range> hints = recorder->hints;
    recorder->reads.clear();
    image->read(offset, buffer.data(), buffer.size());
    for (const range& read : recorder->reads) {
      EXPECT_TRUE(covered(read, hints)) << "disk offset " << offset << ": file bytes at "
                                        << read.first << " (" << read.second << ") not hinted";
      ++checked;
    }
  }
  // Between its zeros, which no file holds, the disk's data is read from the file.
  EXPECT_GE(checked, 10u);
}

INSTANTIATE_TEST_SUITE_P(qemu_img, hinted, testing::ValuesIn(conversions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
