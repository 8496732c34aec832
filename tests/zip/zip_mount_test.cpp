// ZIP archives mounted with --mount by the real program, told from their content: listings byte
// for byte, damage said on standard error with status 1.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"
#include "tests/zip/zip_archives.h"

namespace {

TEST(MountedZip, InfoZipArchiveListsTheExtractedTree) {
  temp_dir place;
  place.make_file("src/EDIT.COM", "c");
  place.make_file("src/edit.exe", "e");
  place.make_file("src/games/Tetris.com", "c");
  place.make_file("src/games/TETRIS.EXE", "e");
  info_zip(place, "src", {"-r", "../game.zip", "."});
  const std::string archive = place.path() + "/game.zip";
  program_result result =
      run_twinspot({"--no-tone", "--mount", "A=" + archive, "A:\\", "/S", "/N"});
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("A:\\") +
                            crlf("A:\\EDIT.COM\nA:\\EDIT.EXE\n\nA:\\GAMES\\TETRIS.COM\n"
                                 "A:\\GAMES\\TETRIS.EXE\n\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  // A central directory cut short: what it holds is listed, and the damage said.
  std::string bytes = read_bytes(archive);
  const std::size_t end = last_signature(bytes, std::string("PK\x05\x06", 4));
  put_le(bytes, end + 8, 2, 9);
  put_le(bytes, end + 10, 2, 9);
  const std::string damaged = place.make_file("damaged.zip", bytes);
  result = run_twinspot({"--no-tone", "--mount", "A=" + damaged, "A:\\", "/S", "/N"});
  EXPECT_EQ(result.err,
            "twinspot: A:\\: damaged directory: central directory holds fewer entries than it "
            "claims\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
