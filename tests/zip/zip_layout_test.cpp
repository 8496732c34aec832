// Where the central directory is found: ZIP64 end records and locators, and archives appended
// to a self-extracting program, with their offsets counted from the archive or fixed by zip -A.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"
#include "tests/zip/zip_archives.h"

namespace {

const char tree[] =
    "\\A.COM 20 1\n\\GAMES 10 0\n\\GAMES\\TETRIS.COM 20 3\n\\GAMES\\TETRIS.EXE 20 4\n"
    "\\A.EXE 20 2\n";

// The archive of `tree`, made by zip with `options`.
std::string make_archive(const temp_dir& place, const std::string& name,
                         const std::vector<std::string>& options) {
  place.make_file("t/A.COM", "a");
  place.make_file("t/A.EXE", "bb");
  place.make_file("t/GAMES/TETRIS.COM", "ccc");
  place.make_file("t/GAMES/TETRIS.EXE", "dddd");
  std::vector<std::string> arguments = options;
  arguments.push_back("../" + name);
  for (const char* member : {"A.COM", "GAMES/", "GAMES/TETRIS.COM", "GAMES/TETRIS.EXE", "A.EXE"}) {
    arguments.push_back(member);
  }
  info_zip(place, "t", arguments);
  return place.path() + "/" + name;
}

// A stand-in for a self-extracting program: an MZ header and 5000 bytes of noise.
std::string stub_bytes() {
  std::string stub = "MZ";
  for (int i = 0; stub.size() < 5002; ++i) stub += static_cast<char>((i * 131 + 7) & 0xFF);
  return stub;
}

struct layout_case {
  const char* name;
  std::vector<std::string> options;
  bool self_extracting;
  bool fix_offsets;     // zip -A
  std::string comment;  // the archive comment, set with zip -z
};

void PrintTo(const layout_case& test, std::ostream* out) {
  *out << test.name;
}

class ArchiveLayout : public ::testing::TestWithParam<layout_case> {};

TEST_P(ArchiveLayout, ListsTheSameTree) {
  const layout_case& test = GetParam();
  temp_dir place;
  std::string path = make_archive(place, "plain.zip", test.options);
  if (!test.comment.empty()) run_tool(place, {"zip", "-q", "-z", path}, test.comment);
  if (test.self_extracting) {
    const std::string joined = place.make_file("sfx.exe", stub_bytes() + read_bytes(path));
    if (test.fix_offsets) run_tool(place, {"zip", "-q", "-A", joined});
    path = joined;
  }
  opened_archive opened = open_archive(path);
  ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
  EXPECT_EQ(tree_lines(*opened.drive), tree);
  EXPECT_EQ(dynamic_cast<const archive_directory&>(*opened.drive->open_root()).damage, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ArchiveLayout,
    ::testing::Values(layout_case{"Plain", {}, false, false, ""},
                      layout_case{"Zip64EndRecord", {"-fz"}, false, false, ""},
                      layout_case{"WithComment", {}, false, false, "made for the tests\n"},
                      layout_case{"SelfExtracting", {}, true, false, ""},
                      layout_case{"SelfExtractingFixed", {}, true, true, ""},
                      layout_case{"SelfExtractingZip64", {"-fz"}, true, false, ""},
                      layout_case{"SelfExtractingWithComment", {}, true, false, "sfx\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
