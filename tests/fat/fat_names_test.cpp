// Names on FAT images that the tools never write: entries patched byte-wise into real images
// made by mkfs.fat and mtools. Repeated names, blanks inside names, lower-case short names,
// control bytes, and a partition table whose partition 1 is the volume itself.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"

namespace {

using list = std::vector<std::string>;

// Gives the entry now named `from` (11 bytes of FCB form) the raw name `to`.
void rename_entry(std::string& bytes, const std::string& from, const std::string& to) {
  ASSERT_EQ(to.size(), 11u);
  bytes.replace(entry_offset(bytes, from), 11, to);
}

std::string name_only_run(const std::string& image, const std::string& path = "A:\\") {
  program_result result = run_twinspot({"--mount", "A=" + image, path, "/S", "/N"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  return result.out;
}

std::string listed_pairs(const std::string& dir_text, const std::string& pairs) {
  return title_box_bytes() + heading_bytes(dir_text) + crlf(pairs);
}

class CraftedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    fat_image image(place, "crafted.img", 1440, {"-F", "12"});
    path = image.path();
    image.add_directory("/GAMES");
    image.add_file("/GAMES/P.COM", 10);
    image.add_file("/GAMES/P.EXE", 20);
    image.add_file("/EDIT.COM", 100);
    image.add_file("/EDIT.EXE", 300);
    image.add_file("/OTHER.COM", 200);
    image.add_directory("/GAMEZ");
    image.add_file("/GAMEZ/Q.COM", 30);
    image.add_file("/GAMEZ/Q.EXE", 40);
    bytes = read_bytes(path);
  }

  void patch() { write_bytes(path, bytes); }

  temp_dir place;
  std::string path;
  std::string bytes;
};

// DOS delivers every entry in physical order; a probe and a typed path find the first. A
// later entry of a directory's name is not entered again.
TEST_F(CraftedNames, EveryEntryOfARepeatedNameIsDelivered) {
  rename_entry(bytes, "OTHER   COM", "EDIT    COM");
  rename_entry(bytes, "GAMEZ      ", "GAMES      ");
  patch();
  EXPECT_EQ(names(path, "A:\\*.*", 0x06), (list{"EDIT.COM", "EDIT.EXE", "EDIT.COM"}));
  EXPECT_EQ(names(path, "A:\\*.*", 0x16), (list{"GAMES", "EDIT.COM", "EDIT.EXE", "EDIT.COM"}));
  std::vector<found_entry> coms = search(path, "A:\\*.COM");
  ASSERT_EQ(coms.size(), 2u);
  EXPECT_EQ(coms[0].size, 100u);
  EXPECT_EQ(coms[1].size, 200u);
  EXPECT_EQ(search(path, "A:\\EDIT.COM").at(0).size, 100u);
  EXPECT_EQ(names(path, "A:\\GAMES\\*.COM"), (list{"P.COM"}));
  EXPECT_EQ(name_only_run(path), listed_pairs("A:\\",
                                              "A:\\EDIT.COM\nA:\\EDIT.EXE\n"
                                              "A:\\EDIT.COM\nA:\\EDIT.EXE\n\n"
                                              "A:\\GAMES\\P.COM\nA:\\GAMES\\P.EXE\n\n"));
}

struct blank_case {
  const char* rule;
  const char* exe_entry;  // what EDIT.EXE becomes
  std::string expected;   // the pairs of the root
};

// A blank inside a name is a character of it: the probe EDIT X.EXE finds EDIT X  EXE only.
TEST_F(CraftedNames, ABlankInsideANameIsPartOfIt) {
  const blank_case cases[] = {
      // The COM search found files, so its group still ends with an empty line.
      {"no false twin with EDIT.EXE", "EDIT    EXE", "\n"},
      {"the real twin", "EDIT X  EXE", "A:\\EDIT X.COM\nA:\\EDIT X.EXE\n\n"},
  };
  for (const blank_case& row : cases) {
    std::string original = bytes;
    rename_entry(bytes, "OTHER   COM", "EDIT X  COM");
    rename_entry(bytes, "EDIT    COM", "EDIT Y  COM");
    rename_entry(bytes, "EDIT    EXE", row.exe_entry);
    patch();
    EXPECT_EQ(name_only_run(path),
              listed_pairs("A:\\", row.expected + "A:\\GAMES\\P.COM\nA:\\GAMES\\P.EXE\n\n" +
                                       "A:\\GAMEZ\\Q.COM\nA:\\GAMEZ\\Q.EXE\n\n"))
        << row.rule;
    bytes = original;
  }
}

// Lookups are case-insensitive, an exact match first; listings show the bytes as stored.
TEST_F(CraftedNames, LowerCaseShortNamesAreProbedAndEntered) {
  rename_entry(bytes, "EDIT    COM", "edit    COM");
  rename_entry(bytes, "GAMES      ", "games      ");
  rename_entry(bytes, "GAMEZ      ", "Games      ");
  patch();
  EXPECT_EQ(name_only_run(path), listed_pairs("A:\\",
                                              "A:\\edit.COM\nA:\\edit.EXE\n\n"
                                              "A:\\games\\P.COM\nA:\\games\\P.EXE\n\n"));
  // A typed GAMES reaches the first of games and Games.
  EXPECT_EQ(name_only_run(path, "A:\\GAMES"), listed_pairs("A:\\GAMES",
                                                           "A:\\GAMES\\P.COM\n"
                                                           "A:\\GAMES\\P.EXE\n\n"));
  EXPECT_EQ(search(path, "A:\\EDIT.COM").at(0).name, "edit.COM");
}

// A name holding a byte below 0x20 or 0x7F is no DOS name: no search delivers it, so no
// escape sequence or line feed of an image reaches the terminal.
TEST_F(CraftedNames, NamesHoldingControlBytesAreInvisible) {
  rename_entry(bytes, "EDIT    COM", std::string("\x1B[2J\x1B[H COM", 11));
  rename_entry(bytes, "EDIT    EXE", std::string("\x1B[2J\x1B[H EXE", 11));
  rename_entry(bytes, "OTHER   COM",
               std::string("\x1B]2;PWN\x07"
                           "COM",
                           11));
  rename_entry(bytes, "GAMES      ", std::string("GA\nES     ", 11));
  rename_entry(bytes, "GAMEZ      ",
               std::string("GAM\x7F"
                           "S     ",
                           11));
  patch();
  EXPECT_EQ(names(path, "A:\\*.*", 0x16), list{});
  EXPECT_EQ(name_only_run(path), title_box_bytes() + heading_bytes("A:\\"));
}

// Every one of the eleven bytes is checked, the extension's as the base's, and only the bytes
// below 0x20 and 0x7F are refused: a space, '~' and the high half of code page 437 are names.
TEST_F(CraftedNames, EachNameByteIsCheckedAlone) {
  struct name_case {
    const char* raw;  // 11 bytes
    const char* shown;
  };
  const name_case cases[] = {
      {"X\x1F      COM", nullptr},
      {"XXXXXXX\x01"
       "COM",
       nullptr},
      {"OTHER   C\x1FM", nullptr},
      {"OTHER   CO\x7F", nullptr},
      {"OTHER   \x09OM", nullptr},
      {"O~      COM", "O~.COM"},
      {"O\x80\xFF     COM", "O\x80\xFF.COM"},
      {"OTHER   C\xE5M", "OTHER.C\xE5M"},
      {"O T     COM", "O T.COM"},
  };
  std::string name = "OTHER   COM";
  for (const name_case& one : cases) {
    rename_entry(bytes, name, std::string(one.raw, 11));
    name = std::string(one.raw, 11);
    patch();
    const list found = names(path, "A:\\*.*", 0x06);
    const list expected = one.shown == nullptr ? list{"EDIT.COM", "EDIT.EXE"}
                                               : list{"EDIT.COM", "EDIT.EXE", one.shown};
    EXPECT_EQ(found, expected) << one.raw;
  }
}

// A name holding a separator, drive colon or wild card would lead a path elsewhere or turn the
// twin probe into a search: it is never delivered. A dot inside a field, a lower-case letter or
// a byte DOS upper-cases is part of a name that is delivered, and leaves the other names of
// its directory as they were.
TEST_F(CraftedNames, NamesThatAreNoPathComponentAreNotDelivered) {
  struct name_case {
    const char* raw;  // 11 bytes
    const char* shown;
  };
  const name_case cases[] = {
      {"A\\B     COM", nullptr},    {"A/B     COM", nullptr},       {"A:B     COM", nullptr},
      {"A*B     COM", nullptr},     {"A?B     COM", nullptr},       {"OTHER   C?M", nullptr},
      {"OTHER   C:M", nullptr},     {"A.B     COM", "A.B.COM"},     {"OTHER   C.M", "OTHER.C.M"},
      {"other   COM", "other.COM"}, {"\x81       COM", "\x81.COM"}, {"OTHER   CoM", "OTHER.CoM"},
  };
  std::string name = "OTHER   COM";
  for (const name_case& one : cases) {
    rename_entry(bytes, name, std::string(one.raw, 11));
    name = std::string(one.raw, 11);
    patch();
    const list expected = one.shown == nullptr ? list{"EDIT.COM", "EDIT.EXE"}
                                               : list{"EDIT.COM", "EDIT.EXE", one.shown};
    EXPECT_EQ(names(path, "A:\\*.*", 0x06), expected) << one.raw;
    EXPECT_EQ(search(path, "A:\\EDIT.EXE").size(), 1u) << one.raw;
    EXPECT_EQ(name_only_run(path), listed_pairs("A:\\",
                                                "A:\\EDIT.COM\nA:\\EDIT.EXE\n\n"
                                                "A:\\GAMES\\P.COM\nA:\\GAMES\\P.EXE\n\n"
                                                "A:\\GAMEZ\\Q.COM\nA:\\GAMEZ\\Q.EXE\n\n"))
        << one.raw;
  }
}

// mkfs.fat --mbr=y writes a table whose partition 1 starts at sector 0: the volume itself.
TEST(PartitionAtSectorZero, NamesTheVolumeItself) {
  temp_dir place;
  fat_image image(place, "mbr.img", 1440, {"-F", "12", "--mbr=y"});
  image.add_file("/EDIT.COM");
  image.add_file("/EDIT.EXE");
  EXPECT_EQ(open_error(image.path(), 1), "opened");
  EXPECT_EQ(names(image.path(), "A:\\*.*", 0x16, 1), (list{"EDIT.COM", "EDIT.EXE"}));
  EXPECT_EQ(open_error(image.path(), 2), "no partition 2 (the disk has 1)");
  program_result result =
      run_twinspot({"--mount", "A=" + image.path(), "--partition", "A=1", "A:\\", "/N"});
  EXPECT_EQ(result.out, listed_pairs("A:\\", "A:\\EDIT.COM\nA:\\EDIT.EXE\n\n"));
  EXPECT_EQ(result.status, 0);
}

}  // namespace
