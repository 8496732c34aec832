// CHD hard disk images made by chdman: each codec, plain, and a child over its parent must
// read back as the disks they were made from; damaged ones are refused or stop short.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/container/image_tools.h"

namespace {

bool have_chdman() {
  return have_tool("chdman");
}

// `raw` made into a CHD at `path` by chdman createhd with `options`.
void create_chd(const temp_dir& dir, const std::string& raw, const std::string& path,
                const std::vector<std::string>& options) {
  std::vector<std::string> command = {"chdman", "createhd", "-i", raw, "-o", path, "-f"};
  command.insert(command.end(), options.begin(), options.end());
  run_tool(dir, command);
}

// chdman takes seconds over the hard disk: the codecs one by one are tried on the floppy.
struct chd_case {
  const char* name;
  std::vector<std::string> options;
  bool hard;
};

void PrintTo(const chd_case& how, std::ostream* out) {
  *out << how.name;
}

class chd_made : public testing::TestWithParam<chd_case> {};

TEST_P(chd_made, reads_the_source_disk_byte_for_byte) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  const chd_case& how = GetParam();
  const bool hard = how.hard;
  temp_dir dir;
  const std::string raw = hard ? make_hard_disk(dir, "source.raw") : make_floppy(dir, "source.raw");
  create_chd(dir, raw, dir.path() + "/disk.chd", how.options);
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/disk.chd");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->kind(), "chd");
  const std::string bytes = read_bytes(raw);
  EXPECT_EQ(image->size(), bytes.size());
  expect_reads(*image, bytes);
}

const chd_case chd_cases[] = {
    {"default_codecs_hard_disk", {}, true},  {"default_codecs", {}, false},
    {"zlib", {"-c", "zlib"}, false},         {"lzma", {"-c", "lzma"}, false},
    {"huffman", {"-c", "huff"}, false},      {"flac", {"-c", "flac"}, false},
    {"uncompressed", {"-c", "none"}, false}, {"small_hunks", {"-hs", "512"}, false},
};

INSTANTIATE_TEST_SUITE_P(chdman, chd_made, testing::ValuesIn(chd_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(chd, a_child_reads_its_own_hunks_and_its_parents_elsewhere) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  temp_dir dir;
  const std::string raw = make_floppy(dir, "source.raw");
  std::string child = read_bytes(raw);
  child.replace(0, 4096, noise(4096, 40));
  child.replace(1 << 20, 100000, noise(100000, 41));
  write_bytes(dir.path() + "/child.raw", child);
  dir.make_dir("images");
  create_chd(dir, raw, dir.path() + "/images/parent.chd", {});
  create_chd(dir, dir.path() + "/child.raw", dir.path() + "/images/child.chd",
             {"-op", dir.path() + "/images/parent.chd"});
  std::unique_ptr<disk_image> image = open_image(dir.path() + "/images/child.chd");
  ASSERT_NE(image, nullptr);
  expect_reads(*image, child);
  std::filesystem::rename(dir.path() + "/images/parent.chd", dir.path() + "/parent.chd");
  EXPECT_EQ(open_reason(dir.path() + "/images/child.chd"),
            "CHD image: parent: not found beside the image");
}

struct chd_damage {
  const char* name;
  std::function<void(std::string&)> change;
  const char* reason;  // null when the image opens and reads stop short
};

void PrintTo(const chd_damage& how, std::ostream* out) {
  *out << how.name;
}

// Where the first hunk's stored bytes begin: the map header's first offset.
std::size_t first_hunk(const std::string& bytes) {
  return get_be(bytes, get_be(bytes, 40, 8) + 4, 6);
}

const chd_damage chd_damages[] = {
    {"unknown_codec", [](std::string& b) { b.replace(16, 4, "avhu"); },
     "CHD image: codec 'avhu' not supported"},
    {"codec_with_controls",
     [](std::string& b) {
       b.replace(16, 4,
                 "\x1b[\x9b"
                 "J");
     },
     "CHD image: codec '?[?J' not supported"},
    {"version_4", [](std::string& b) { put_be(b, 12, 4, 4); },
     "CHD image: version 4 not supported"},
    {"hunk_size_zero", [](std::string& b) { put_be(b, 56, 4, 0); },
     "CHD image: hunk size is not valid"},
    {"map_checksum", [](std::string& b) { b[get_be(b, 40, 8) + 10] ^= 1; },
     "CHD image: map checksum wrong"},
    {"map_past_the_end", [](std::string& b) { put_be(b, 40, 8, b.size() + 1); },
     "CHD image: map points past the end of the file"},
    // chdman writes the map last.
    {"cut_short", [](std::string& b) { b.resize(b.size() / 2); },
     "CHD image: map points past the end of the file"},
    {"damaged_hunk", [](std::string& b) { b[first_hunk(b) + 5] ^= 0x55; }, nullptr},
};

class damaged_chd : public testing::TestWithParam<chd_damage> {};

TEST_P(damaged_chd, fails_with_its_reason_or_stops_short_with_right_bytes) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  temp_dir dir;
  const std::string floppy = make_floppy(dir, "floppy.raw");
  const std::string path = dir.path() + "/disk.chd";
  create_chd(dir, floppy, path, {"-c", "zlib"});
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
  EXPECT_LT(read.size(), image->size());
  const std::string raw = read_bytes(floppy);
  EXPECT_TRUE(raw.compare(0, read.size(), read) == 0) << "a wrong byte before the damage";
}

INSTANTIATE_TEST_SUITE_P(chd, damaged_chd, testing::ValuesIn(chd_damages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
