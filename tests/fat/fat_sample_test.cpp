// The bundled sample image: samples/make_sample.sh makes it again byte for byte, and the program
// finds its twins.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"

namespace {

const std::string sample = TWINSPOT_SOURCE_DIR "/samples/sample.img";

TEST(SampleImage, TheScriptMakesTheCommittedImage) {
  temp_dir place;
  const std::string made = place.path() + "/sample.img";
  run_tool(place, {TWINSPOT_SOURCE_DIR "/samples/make_sample.sh", made});
  const std::string bytes = read_bytes(made);
  EXPECT_LT(bytes.size(), 200u * 1024);
  EXPECT_TRUE(bytes == read_bytes(sample)) << "samples/sample.img is not what the script makes";
}

TEST(SampleImage, ListsItsTwins) {
  program_result result = run_twinspot({"--mount", "A=" + sample, "A:\\", "/S", "/N"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, title_box_bytes() + heading_bytes("A:\\") +
                            crlf("A:\\EDIT.COM\nA:\\EDIT.EXE\n\n"
                                 "A:\\GAMES\\TETRIS.COM\nA:\\GAMES\\TETRIS.EXE\n\n"
                                 "A:\\GAMES\\OLD\\PONG.COM\nA:\\GAMES\\OLD\\PONG.EXE\n\n"
                                 "A:\\UTILS\\LIST.COM\nA:\\UTILS\\LIST.EXE\n\n"));
}

}  // namespace
