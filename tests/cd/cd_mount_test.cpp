// CD images mounted with --mount by the real program, told from their content: listings byte
// for byte, damage said on standard error with status 1, refusals with status 2.
#include <gtest/gtest.h>

#include "tests/cd/cd_tools.h"
#include "tests/fat_tools.h"

namespace {

const std::vector<tree_item> disc_tree = {
    {"EDIT.COM"}, {"EDIT.EXE"}, {"GAMES/TETRIS.COM"}, {"GAMES/TETRIS.EXE"}, {"GAMES/CHESS.EXE"}};

const std::string disc_pairs =
    crlf("D:\\EDIT.COM\nD:\\EDIT.EXE\n\nD:\\GAMES\\TETRIS.COM\nD:\\GAMES\\TETRIS.EXE\n\n");

TEST(MountedCd, IsoAndCueSheetListTheirTwins) {
  temp_dir place;
  const std::string iso = make_iso(place, "disc.iso", disc_tree, {"-iso-level", "1"});
  place.make_file("rip/track.bin", raw_image(read_bytes(iso), 1));
  const std::string cue = place.make_file("rip/game.cue",
                                          "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                          "    INDEX 01 00:00:00\n");
  for (const std::string& path : {iso, cue}) {
    program_result result = run_twinspot({"--no-tone", "--mount", "D=" + path, "D:\\", "/S", "/N"});
    EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("D:\\") + disc_pairs) << path;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(MountedCd, ADamagedDirectoryIsSaidAndAPartitionRefused) {
  temp_dir place;
  const std::string iso = make_iso(place, "disc.iso", disc_tree, {"-iso-level", "1"});
  std::string bytes = read_bytes(iso);
  // GAMES's extent now lies far beyond the image's end.
  put_both32(bytes, record_offset(bytes, "GAMES") + 2, 0x00FFFFFF);
  const std::string damaged = place.make_file("damaged.iso", bytes);
  program_result result =
      run_twinspot({"--no-tone", "--mount", "D=" + damaged, "D:\\", "/S", "/N"});
  EXPECT_EQ(result.out,
            title_box_bytes() + heading_bytes("D:\\") + crlf("D:\\EDIT.COM\nD:\\EDIT.EXE\n\n"));
  EXPECT_EQ(result.err, "twinspot: D:\\GAMES: damaged directory: extent outside the image\n");
  EXPECT_EQ(result.status, 1);

  // UTILS's records are now GAMES's: the second way into them is damage, not a second listing.
  // The root holds no pair, so the first separator stands before GAMES's.
  const std::string two =
      make_iso(place, "two.iso", {{"GAMES/TETRIS.COM"}, {"GAMES/TETRIS.EXE"}, {"UTILS/X.COM"}},
               {"-iso-level", "1"});
  bytes = read_bytes(two);
  put_both32(bytes, record_offset(bytes, "UTILS") + 2,
             static_cast<std::uint32_t>(get_le(bytes, record_offset(bytes, "GAMES") + 2, 4)));
  const std::string crossed = place.make_file("crossed.iso", bytes);
  result = run_twinspot({"--no-tone", "--mount", "D=" + crossed, "D:\\", "/S", "/N"});
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("D:\\") +
                            crlf("\nD:\\GAMES\\TETRIS.COM\nD:\\GAMES\\TETRIS.EXE\n\n"));
  EXPECT_EQ(result.err, "twinspot: D:\\UTILS: damaged directory: directory loops\n");
  EXPECT_EQ(result.status, 1);

  result = run_twinspot({"--mount", "D=" + iso, "--partition", "D=1", "D:\\"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "twinspot: cannot mount D: " + iso + ": a CD image or archive has no partitions\n");
  EXPECT_EQ(result.status, 2);
}

TEST(MountedCd, JsonNamesTheImageAndThePathOnTheDisc) {
  temp_dir place;
  const std::string iso = make_iso(place, "disc.iso", {{"EDIT.COM", 7}, {"EDIT.EXE", 9}}, {});
  program_result result = run_twinspot({"--json", "--mount", "D=" + iso, "D:\\"});
  const std::string file =
      R"("size":%S,"time":"1994-05-06T13:23:40","attributes":"R","image":"%I","kind":"cd","layers":["cd"],"path":"::/EDIT.%E;1")";
  auto with = [&](const std::string& size, const std::string& extension) {
    std::string text = file;
    text.replace(text.find("%S"), 2, size);
    text.replace(text.find("%I"), 2, iso);
    text.replace(text.find("%E"), 2, extension);
    return text;
  };
  EXPECT_EQ(result.out, R"({"dir":"D:\\","com":{"dos":"D:\\EDIT.COM",)" + with("7", "COM") +
                            R"(},"exe":{"dos":"D:\\EDIT.EXE",)" + with("9", "EXE") +
                            R"(},"newer":"same"})" + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
