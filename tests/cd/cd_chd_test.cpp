// CDs in CHD images made by chdman from a BIN/CUE: the data track, raw or plain, compressed by
// each CD codec, lists as its cue sheet does; the sectors whose error codes chdman left out
// are made whole again, as the hunks' checksums require.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/drives/container/cd_ecc.h"
#include "tests/cd/cd_tools.h"

namespace {

const std::vector<tree_item> tree = {
    {"EDIT.COM", 3000},          {"EDIT.EXE", 9000},        {"GAMES/"},
    {"GAMES/TETRIS.COM", 40000}, {"GAMES/TETRIS.EXE", 700}, {"README.TXT", 100000}};

bool have_chdman() {
  return access("/usr/bin/chdman", X_OK) == 0;
}

// The ISO's sectors as raw sectors of `mode` with their parity made, as a real disc has them.
std::string raw_with_parity(const std::string& iso, int mode) {
  std::string raw = raw_image(iso, mode);
  for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) {
    cd_ecc_generate(reinterpret_cast<std::uint8_t*>(&raw[at]));
  }
  return raw;
}

struct chd_cd_case {
  const char* name;
  int mode;  // 1 or 2 for raw sectors, 0 for the ISO's own 2048-byte sectors
  std::vector<std::string> codecs;
};

void PrintTo(const chd_cd_case& how, std::ostream* out) {
  *out << how.name;
}

class chd_cd : public testing::TestWithParam<chd_cd_case> {};

TEST_P(chd_cd, lists_as_its_cue_sheet_does) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  const chd_cd_case& how = GetParam();
  temp_dir place;
  const std::string iso = read_bytes(make_iso(place, "disc.iso", tree, {}));
  const char* track = how.mode == 1 ? "MODE1/2352" : how.mode == 2 ? "MODE2/2352" : "MODE1/2048";
  place.make_file("disc.bin", how.mode == 0 ? iso : raw_with_parity(iso, how.mode));
  const std::string cue =
      place.make_file("disc.cue", std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 ") + track +
                                      "\n    INDEX 01 00:00:00\n");
  const std::string chd = place.path() + "/disc.chd";
  std::vector<std::string> command = {"chdman", "createcd", "-i", cue, "-o", chd};
  command.insert(command.end(), how.codecs.begin(), how.codecs.end());
  run_tool(place, command);
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "/N"}}) {
    std::vector<std::string> on_cue = {"--no-tone", "--mount", "D=" + cue, "D:\\"};
    std::vector<std::string> on_chd = {"--no-tone", "--mount", "D=" + chd, "D:\\"};
    on_cue.insert(on_cue.end(), switches.begin(), switches.end());
    on_chd.insert(on_chd.end(), switches.begin(), switches.end());
    const program_result expected = run_twinspot(on_cue);
    const program_result result = run_twinspot(on_chd);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(expected.out.find("TETRIS.EXE"), std::string::npos);
    EXPECT_EQ(result.out, expected.out);
  }
}

const chd_cd_case chd_cd_cases[] = {
    {"mode1_default_codecs", 1, {}},      {"mode1_cdzl", 1, {"-c", "cdzl"}},
    {"mode1_cdlz", 1, {"-c", "cdlz"}},    {"mode1_cdfl", 1, {"-c", "cdfl"}},
    {"mode2_xa_cdzl", 2, {"-c", "cdzl"}}, {"plain_sectors", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(chdman, chd_cd, testing::ValuesIn(chd_cd_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(chd_cd_refusal, a_cd_of_audio_alone_has_no_data_track) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  temp_dir place;
  place.make_file("audio.bin", std::string(2352 * 40, '\x55'));
  const std::string cue = place.make_file(
      "audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const std::string chd = place.path() + "/audio.chd";
  run_tool(place, {"chdman", "createcd", "-i", cue, "-o", chd});
  const program_result result = run_twinspot({"--no-tone", "--mount", "D=" + chd, "D:\\"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "twinspot: cannot mount D: " + chd + ": CHD image: the CD holds no data track\n");
}

TEST(chd_cd_refusal, a_track_type_not_read_is_named_printably) {
  if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
  temp_dir place;
  const std::string iso = read_bytes(make_iso(place, "disc.iso", tree, {}));
  place.make_file("disc.bin", raw_with_parity(iso, 1));
  const std::string cue = place.make_file(
      "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string chd = place.path() + "/disc.chd";
  run_tool(place, {"chdman", "createcd", "-i", cue, "-o", chd});
  std::string bytes = read_bytes(chd);
  const std::size_t type = bytes.find("TYPE:MODE1_RAW");
  ASSERT_NE(type, std::string::npos);
  bytes.replace(type + 5, 9, "MODE\x1b_RAW");
  write_bytes(chd, bytes);
  const program_result result = run_twinspot({"--no-tone", "--mount", "D=" + chd, "D:\\"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "twinspot: cannot mount D: " + chd +
                            ": CHD image: CD track of type MODE?_RAW not supported\n");
}

}  // namespace
