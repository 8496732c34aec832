// Rules of the host program that the DOS program knows nothing of: an ignored switch, said on
// standard error with or without a host path in it, and FAT32 volumes with few clusters.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"

namespace {

struct switch_case {
  std::vector<std::string> arguments;  // "@" stands for the tree's own path
  std::string said;                    // likewise
  int status;
};

std::string with_tree(std::string text, const std::string& tree) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tree);
  return text;
}

TEST(HostRules, AnIgnoredSwitchThatNamesAHostPathIsSaid) {
  temp_dir tree;
  tree.make_file("P.COM", "c");
  tree.make_file("P.EXE", "e");
  const std::string mount = "C=" + tree.path();
  for (const switch_case& test : {
           switch_case{{"@", "/N"},
                       "twinspot: @ was read as a switch and ignored; write a host path as C:@\n",
                       1},
           switch_case{{"/N", "@/P.COM"},
                       "twinspot: @/P.COM was read as a switch and ignored; write a host path as "
                       "C:@/P.COM\n",
                       1},
           switch_case{{"/N", "/s"}, "", 0},
           switch_case{{"/N", "/"},
                       "twinspot: / was read as a switch and ignored; write a host path as C:/\n",
                       1},
           // No hint while C: is not the host's root.
           switch_case{
               {"--mount", mount, "@", "/N"}, "twinspot: @ was read as a switch and ignored\n", 1},
           // The help screen takes no arguments as switches.
           switch_case{{"@", "/N", "/S", "/X"}, "", 0},
       }) {
    std::vector<std::string> arguments;
    for (const std::string& argument : test.arguments) {
      arguments.push_back(with_tree(argument, tree.path()));
    }
    program_result result = run_in(tree.path(), arguments);
    EXPECT_EQ(result.err, with_tree(test.said, tree.path())) << arguments[0];
    EXPECT_EQ(result.status, test.status) << arguments[0];
  }
}

// Whatever is ignored, standard output is the DOS program's: the flat name-only listing of the
// working directory, whose path no switch changes.
TEST(HostRules, AnUnknownSwitchIsIgnoredAndSaid) {
  temp_dir tree;
  tree.make_file("P.COM", "c");
  tree.make_file("P.EXE", "e");
  const std::string listing = title_box_bytes() + heading_bytes("") + crlf("P.COM\nP.EXE\n\n");
  const std::string unknown = ": unknown switch, ignored (the switches are /S and /N)\n";
  for (const switch_case& test : {
           switch_case{{"/SN", "/N"}, "twinspot: /SN" + unknown, 1},
           switch_case{{"/S/N", "/N"}, "twinspot: /S/N" + unknown, 1},
           switch_case{{"/?", "/N"}, "twinspot: /?" + unknown, 1},
           switch_case{{"/h", "/N"}, "twinspot: /h" + unknown, 1},
           switch_case{{"/N", "/X"}, "twinspot: /X" + unknown, 1},
           switch_case{{"/N", "/nowhere/at/all"}, "twinspot: /nowhere/at/all" + unknown, 1},
           // Once per argument text, however often it is given.
           switch_case{{"/X", "/N", "/X"}, "twinspot: /X" + unknown, 1},
           switch_case{{"/X", "/N", "/Y"}, "twinspot: /X" + unknown + "twinspot: /Y" + unknown, 1},
           // Control bytes typed in it are shown as "?".
           switch_case{{"/N", "/\x1B[2J"}, "twinspot: /?[2J" + unknown, 1},
           switch_case{{"/n", "/s"}, "", 0},
       }) {
    program_result result = run_in(tree.path(), test.arguments);
    EXPECT_EQ(result.out, listing) << test.arguments[0] << " " << test.arguments[1];
    EXPECT_EQ(result.err, test.said) << test.arguments[0] << " " << test.arguments[1];
    EXPECT_EQ(result.status, test.status) << test.arguments[0] << " " << test.arguments[1];
  }
}

TEST(HostRules, Fat32FieldsMakeFat32WhateverTheClusterCount) {
  // mkfs.fat -F 32 on a small image: made at a size mtools writes, then cut to 65536 sectors,
  // which leaves 64496 clusters, fewer than the 65525 that FAT32 would need by count alone.
  temp_dir place;
  fat_image image(place, "fat32.img", 34 * 1024, {"-F", "32", "-s", "1"});
  image.add_directory("/GAMES");
  image.add_file("/GAMES/TETRIS.COM", 3072);
  image.add_file("/GAMES/TETRIS.EXE", 14848);
  std::string bytes = read_bytes(image.path());
  put_le(bytes, 32, 4, 65536);
  bytes.resize(65536 * 512);
  write_bytes(image.path(), bytes);
  program_result result =
      run_twinspot({"--no-tone", "--mount", "A=" + image.path(), "A:\\", "/S", "/N"});
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("A:\\") +
                            crlf("\nA:\\GAMES\\TETRIS.COM\nA:\\GAMES\\TETRIS.EXE\n\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
