// The CD image drive over images made by genisoimage and xorriso, as plain, raw and cue-sheet
// images: whole runs of the program byte for byte, the entries a search delivers, the mount
// errors, and damaged images read within their bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dta.h"
#include "platform/kernel/drive_table.h"
#include "tests/cd/cd_tools.h"

namespace {

// The tree of the listing tests, in the order ISO 9660 records it (sorted by name):
//   \            FOO.COM (hidden) FOO.EXE GAMES OLD.COM (1975) OLD.EXE (2150) README ZAP.COM
//                ZAP.EXE
//   \GAMES       DOOM.COM DOOM.EXE OLD
//   \GAMES\OLD   A.COM A.EXE
std::vector<tree_item> sample_tree() {
  return {{"ZAP.COM", 100, "1994-05-06 13:23:40"},
          {"ZAP.EXE", 2000, "2001-12-31 00:05:00"},
          {"FOO.COM", 65535, "1999-09-09 09:09:08"},
          {"FOO.EXE", 131072, "2000-02-29 12:00:00"},
          {"OLD.COM", 7, "1975-07-04 07:30:00"},
          {"OLD.EXE", 8, "2150-01-01 00:00:00"},
          {"README", 10},
          {"GAMES/"},
          {"GAMES/DOOM.COM", 12345},
          {"GAMES/DOOM.EXE", 654321},
          {"GAMES/OLD/"},
          {"GAMES/OLD/A.COM", 1},
          {"GAMES/OLD/A.EXE", 0}};
}

std::string make_sample(const temp_dir& place, const std::string& name = "sample.iso") {
  return make_iso(place, name, sample_tree(), {"-iso-level", "1", "-hidden", "FOO.COM"});
}

const std::string sample_text =
    "D:\\FOO.COM\nD:\\FOO.EXE\nD:\\OLD.COM\nD:\\OLD.EXE\nD:\\ZAP.COM\nD:\\ZAP.EXE\n\n"
    "D:\\GAMES\\DOOM.COM\nD:\\GAMES\\DOOM.EXE\n\n"
    "D:\\GAMES\\OLD\\A.COM\nD:\\GAMES\\OLD\\A.EXE\n\n";

TEST(CdListing, TheRootInFullAsDosShowsIt) {
  temp_dir place;
  const std::string image = make_sample(place);
  // One spinner tick per COM file, each before its pair; the dates clamped to what DOS holds.
  EXPECT_EQ(listing_on_cd(image, {"D:\\"}),
            "|\b" + listed_row("D:\\FOO.COM", 16, "  65535", " 9-09-99", " 9:09 am") +
                listed_row("D:\\FOO.EXE", 16, " 131072", " 2-29-100", "12:00 pm") + "/\b" +
                listed_row("D:\\OLD.COM", 16, "      7", " 1-01-80", " 0:00 am") +
                listed_row("D:\\OLD.EXE", 16, "      8", "12-31-207", "11:59 pm") + "-\b" +
                listed_row("D:\\ZAP.COM", 16, "    100", " 5-06-94", " 1:23 pm") +
                listed_row("D:\\ZAP.EXE", 16, "   2000", "12-31-101", " 0:05 am") + " \r\n" +
                finish_bytes);
}

struct found {
  std::string name;
  unsigned attribute;
  std::uint64_t size;
  bool operator==(const found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const found& entry) {
  return out << entry.name << " " << entry.attribute << " " << entry.size;
}

// Everything a search of `pattern` with every attribute delivers from `image` at D:.
std::vector<found> search_cd(const std::string& image, const std::string& pattern) {
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  EXPECT_EQ(open_image(image, drive, reason), open_status::opened) << reason;
  std::vector<found> entries;
  for (const found_entry& entry : search_drive(std::move(drive), 'D', pattern)) {
    entries.push_back({entry.name, entry.attribute, entry.size});
  }
  return entries;
}

TEST(CdListing, EntriesInRecordOrderWithTheirAttributes) {
  temp_dir place;
  const std::string image = make_sample(place);
  const std::uint64_t games_size = search_cd(image, "D:\\GAMES\\.")[0].size;
  EXPECT_EQ(games_size, 2048u);  // a directory's size is its records' length
  EXPECT_EQ(search_cd(image, "D:\\*.*"), (std::vector<found>{{"FOO.COM", 0x03, 65535},
                                                             {"FOO.EXE", 0x01, 131072},
                                                             {"GAMES", 0x10, 2048},
                                                             {"OLD.COM", 0x01, 7},
                                                             {"OLD.EXE", 0x01, 8},
                                                             {"README", 0x01, 10},
                                                             {"ZAP.COM", 0x01, 100},
                                                             {"ZAP.EXE", 0x01, 2000}}));
  EXPECT_EQ(search_cd(image, "d:\\games\\*.*"), (std::vector<found>{{".", 0x10, 2048},
                                                                    {"..", 0x10, 2048},
                                                                    {"DOOM.COM", 0x01, 12345},
                                                                    {"DOOM.EXE", 0x01, 654321},
                                                                    {"OLD", 0x10, 2048}}));
  EXPECT_EQ(search_cd(image, "D:\\Games\\old\\..\\DOOM.EXE"),
            (std::vector<found>{{"DOOM.EXE", 0x01, 654321}}));
}

TEST(CdListing, StoredPathsAreTheRecordedIdentifiers) {
  temp_dir place;
  const std::string image = make_sample(place);
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  ASSERT_EQ(open_image(image, drive, reason), open_status::opened) << reason;
  auto& cd = dynamic_cast<cd_drive&>(*drive);
  listing_ptr root = cd.open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(cd.stored_path(*root, find_entry(*root, "README")), "/README.;1");
  EXPECT_EQ(cd.stored_path(*root, find_entry(*root, "GAMES")), "/GAMES");
  listing_ptr games = open_component(cd, root, "GAMES");
  ASSERT_NE(games, nullptr);
  EXPECT_EQ(cd.stored_path(*games, find_entry(*games, "DOOM.COM")), "/GAMES/DOOM.COM;1");
  EXPECT_EQ(cd.stored_path(*games, 0), "/GAMES");
  EXPECT_EQ(cd.stored_path(*games, 1), "/");
  EXPECT_EQ(cd.stored_path(*games, games->entries.size()), "");
  EXPECT_EQ(open_component(cd, games, ".."), root);
  EXPECT_EQ(open_component(cd, root, ".."), root);
}

struct tree_case {
  const char* name;
  std::vector<std::string> options;
  std::vector<tree_item> items;
  std::string names;  // the /S /N listing after the headings
};

class CdTrees : public ::testing::TestWithParam<tree_case> {};

TEST_P(CdTrees, ListsWhatDosCanName) {
  temp_dir place;
  const std::string image = make_iso(place, "tree.iso", GetParam().items, GetParam().options);
  EXPECT_EQ(listing_on_cd(image, {"D:\\", "/S", "/N"}), crlf(GetParam().names));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CdTrees,
    ::testing::Values(
        tree_case{"Level1", {"-iso-level", "1", "-hidden", "FOO.COM"}, sample_tree(), sample_text},
        // Names longer than 8.3 are seen under aliases: LONGNA~1.COM and LONGNA~1.EXE make a
        // pair, A.COMX is A~1.COM, which has no twin.
        tree_case{"LongNamesAliased",
                  {"-iso-level", "2"},
                  {{"LONGNAME1.COM"},
                   {"LONGNAME1.EXE"},
                   {"SHORT.COM"},
                   {"SHORT.EXE"},
                   {"A.COMX"},
                   {"A.EXE"}},
                  "D:\\LONGNA~1.COM\nD:\\LONGNA~1.EXE\nD:\\SHORT.COM\nD:\\SHORT.EXE\n\n"},
        // The root has no COM file, so the first line is the separator before A.
        tree_case{"DeepestWithoutD",
                  {"-iso-level", "1"},
                  {{"A/B/C/D/E/F/"}, {"A/B/C/D/E/F/X.COM"}, {"A/B/C/D/E/F/X.EXE"}},
                  "\nD:\\A\\B\\C\\D\\E\\F\\X.COM\nD:\\A\\B\\C\\D\\E\\F\\X.EXE\n\n"},
        tree_case{
            "DeeperWithD",
            {"-iso-level", "1", "-D"},
            {{"A/B/C/D/E/F/G/H/I/"}, {"A/B/C/D/E/F/G/H/I/X.COM"}, {"A/B/C/D/E/F/G/H/I/X.EXE"}},
            "\nD:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\X.COM\nD:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\X.EXE\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
