// VHDX images qemu-img cannot make: differencing disks over a parent, and images whose log
// was never applied, which must read as they would once it had been.
#include <gtest/gtest.h>

#include "tests/container/image_tools.h"
#include "tests/container/vhdx_writer.h"

namespace {

// The disk's child: the parent's bytes changed in whole blocks, in single sectors, and across
// a block boundary.
std::string changed_disk(const std::string& parent) {
  std::string child = parent;
  child.replace(0, 1 << 20, noise(1 << 20, 20));
  child.replace((1 << 20) + 70 * 512, 3 * 512, noise(3 * 512, 21));
  child.replace((3 << 20) - 1024, 4096, noise(4096, 22));
  child.replace(child.size() - 512, 512, noise(512, 23));
  return child;
}

struct parent_case {
  const char* name;
  std::vector<std::string> parent_options;  // qemu-img convert, empty for a raw copy
  const char* relative_path;
};

class differencing_vhdx_case : public testing::TestWithParam<parent_case> {};

TEST_P(differencing_vhdx_case, reads_the_childs_sectors_and_the_parents_elsewhere) {
  temp_dir dir;
  const std::string raw = read_bytes(make_hard_disk(dir, "source.raw"));
  dir.make_dir("base");
  if (GetParam().parent_options.empty()) {
    write_bytes(dir.path() + "/base/parent.img", raw);
  } else {
    convert_image(dir, dir.path() + "/source.raw", GetParam().parent_options, "base/parent.img");
  }
  const std::string child = changed_disk(raw);
  write_bytes(dir.path() + "/child.vhdx", differencing_vhdx(raw, child, GetParam().relative_path));
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/child.vhdx");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "vhdx");
  EXPECT_EQ(image->size(), child.size());
  expect_reads(*image, child);
}

INSTANTIATE_TEST_SUITE_P(
    vhdx, differencing_vhdx_case,
    testing::Values(parent_case{"over_a_raw_parent", {}, ".\\base\\parent.img"},
                    parent_case{"over_a_vhdx_parent", {"-O", "vhdx"}, "base\\parent.img"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(vhdx, a_missing_parent_is_named) {
  temp_dir dir;
  const std::string raw(4 << 20, '\0');
  write_bytes(dir.path() + "/child.vhdx",
              differencing_vhdx(raw, noise(raw.size(), 1), "gone.vhdx"));
  EXPECT_EQ(open_reason(dir.path() + "/child.vhdx"),
            "parent disk gone.vhdx: not found or not a regular file on a disk filesystem");
}

// A 4 KiB page of `disk` at a 4 KiB boundary, found exactly once in `file`: where the image
// stores that page.
std::size_t stored_at(const std::string& disk, const std::string& file, std::size_t from,
                      std::size_t& disk_offset) {
  for (disk_offset = from; disk_offset + 4096 <= disk.size(); disk_offset += 4096) {
    const std::string page = disk.substr(disk_offset, 4096);
    const std::size_t at = file.find(page);
    if (at != std::string::npos && file.find(page, at + 1) == std::string::npos) return at;
  }
  ADD_FAILURE() << "no page of the disk stored once";
  return 0;
}

// A dynamic VHDX of the hard disk whose log holds a page of new bytes and a page of zeros;
// `expected` is the disk once the log is applied.
std::string unapplied_log(const temp_dir& dir, std::string& expected) {
  const std::string source = make_hard_disk(dir, "source.raw");
  expected = read_bytes(source);
  const std::string path = convert_image(dir, source, {"-O", "vhdx"}, "disk.vhdx");
  const std::string file = read_bytes(path);
  std::size_t first = 0, second = 0;
  const std::size_t first_at = stored_at(expected, file, 2048 * 512, first);
  const std::size_t second_at = stored_at(expected, file, first + (1 << 20), second);
  const std::string page = noise(4096, 31);
  expected.replace(first, 4096, page);
  expected.replace(second, 4096, std::string(4096, '\0'));
  write_bytes(path, with_log_entry(file, {{first_at, page}, {second_at, ""}}));
  return path;
}

TEST(vhdx, an_unapplied_log_is_replayed_in_memory_and_the_file_left_alone) {
  temp_dir dir;
  std::string expected;
  const std::string path = unapplied_log(dir, expected);
  const std::string before = read_bytes(path);
  std::unique_ptr<disk_image> image = open_image(path);
  ASSERT_NE(image, nullptr);
  expect_reads(*image, expected);
  EXPECT_EQ(read_bytes(path), before);
}

TEST(vhdx, a_log_entry_that_fails_its_checksum_is_refused) {
  temp_dir dir;
  std::string expected;
  const std::string path = unapplied_log(dir, expected);
  std::string bytes = read_bytes(path);
  bytes[log_offset(bytes) + 4096 + 100] ^= 1;
  write_bytes(path, bytes);
  EXPECT_EQ(open_reason(path), "VHDX image: log entry checksum wrong");
}

}  // namespace
