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

// Stored names that are no UTF-8, or that hold a C1 control: each report line is still strict
// UTF-8 and JSON. Bytes with no faithful UTF-8 form are U+FFFD in "path", and "path_hex" gives
// them; U+009B (CSI) is escaped. The DOS names are code page 437, shown in UTF-8.
TEST(MountedZip, JsonLinesOfNamesThatAreNoUtf8OrHoldControls) {
  temp_dir place;
  python_archive(place, "names.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "a", b"c", raw=b"A\xf4\x90\x80\x80.COM")
    member(zf, "b", b"e", raw=b"A\xf4\x90\x80\x80.EXE")
    member(zf, "c", b"c", raw=b"B\xc2\x9b.COM")
    member(zf, "d", b"e", raw=b"B\xc2\x9b.EXE")
)");
  program_options options;
  options.directory = place.path();
  const program_result result = run_twinspot({"--json", "--mount", "A=names.zip", "A:\\"}, options);
  const std::string bad = "\xEF\xBF\xBD";
  auto file = [&](const std::string& dos, const std::string& path, const std::string& hex) {
    return R"({"dos":"A:\\)" + dos + R"(","size":1,"time":"1994-05-06T13:23:40","attributes":"",)" +
           R"("image":"names.zip","kind":"zip","path":"::/)" + path + "\"" +
           (hex.empty() ? "" : R"(,"path_hex":")" + hex + "\"") + "}";
  };
  // F4 90 80 80 in code page 437: U+2320 U+00C9 U+00C7 U+00C7; C2 9B: U+252C U+00A2.
  const std::string a = "A\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87", b = "B\xE2\x94\xAC\xC2\xA2";
  const std::string expected =
      R"({"dir":"A:\\","com":)" +
      file(a + ".COM", "A" + bad + bad + bad + bad + ".COM", "41f49080802e434f4d") + R"(,"exe":)" +
      file(a + ".EXE", "A" + bad + bad + bad + bad + ".EXE", "41f49080802e455845") +
      R"(,"newer":"same"})"
      "\n"
      R"({"dir":"A:\\","com":)" +
      file(b + ".COM", "B\\u009b.COM", "") + R"(,"exe":)" + file(b + ".EXE", "B\\u009b.EXE", "") +
      R"(,"newer":"same"})"
      "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(is_well_formed_utf8(result.out));
}

}  // namespace
