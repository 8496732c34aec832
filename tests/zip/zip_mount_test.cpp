// ZIP archives mounted with --mount by the real program, told from their content: listings byte
// for byte, damage said on standard error with status 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fat_tools.h"
#include "tests/json_support.h"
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

// Stored names flagged UTF-8 that are none, or that hold C1 controls or an escape: each report
// line is still strict UTF-8 (RFC 3629) and JSON a real parser takes, with no control raw.
TEST(MountedZip, JsonLinesOfNamesThatAreNoUtf8OrHoldControls) {
  temp_dir place;
  python_archive(place, "names.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    for stem in (b"A\xf4\x90\x80\x80", b"B\xc2\x9b", b"C\xed\xa0\x80", b"D\xc0\xaf",
                 b"E\x9b", b"F\xc2\x9d\x1b"):
        for extension, data in ((b".COM", b"c"), (b".EXE", b"e")):
            info = raw_name("x", (1994, 5, 6, 13, 23, 40))
            info.raw = stem + extension
            info.flag_bits |= 0x800
            zf.writestr(info, data)
)");
  program_options options;
  options.directory = place.path();
  const program_result result = run_twinspot({"--json", "--mount", "A=names.zip", "A:\\"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(is_well_formed_utf8(result.out));
  for (std::size_t at = 0; at < result.out.size(); ++at) {
    const auto byte = static_cast<unsigned char>(result.out[at]);
    EXPECT_FALSE(byte < 0x20 && byte != '\n') << at;
    EXPECT_FALSE(byte == 0xC2 && at + 1 < result.out.size() &&
                 static_cast<unsigned char>(result.out[at + 1]) <= 0x9F)
        << at;
  }
  EXPECT_GE(std::count(result.out.begin(), result.out.end(), '\n'), 4);
  expect_parsed_and_present(result.out);
}

}  // namespace
