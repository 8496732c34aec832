// The closing tone as a sound card plays it, captured without hardware: ALSA's default device is
// made a file, and sox reads back what the program played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/devices/speaker.h"
#include "platform/devices/speaker_console.h"
#include "platform/devices/speaker_input.h"
#include "tests/run_program.h"

namespace {

constexpr double tick_ms = 65536.0 * 1000 / 1193182;

bool have_command(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home whose ALSA default device is `default_pcm`.
program_options with_alsa_default(const temp_dir& home, const std::string& default_pcm) {
  home.make_file(".asoundrc", "pcm.!default " + default_pcm + "\n");
  program_options options;
  options.directory = home.path();
  options.environment = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/.config"};
  options.stdout_path = home.path() + "/listing";
  return options;
}

bool machine_has_its_own_speaker() {
  speaker_places places;
  return open_input_speaker(places.input_dir) != nullptr ||
         open_console_speaker(places.input_devices_list, places.console) != nullptr;
}

struct capture {
  std::vector<std::int16_t> samples;
  double rate_hz = 0;
};

capture read_capture(const std::string& wav) {
  capture got;
  std::string raw = wav + ".raw";
  std::string convert = "sox '" + wav + "' -t raw -e signed-integer -b 16 -c 1 '" + raw + "'";
  if (std::system(convert.c_str()) != 0) return got;
  FILE* rate = popen(("soxi -r '" + wav + "'").c_str(), "r");
  if (rate == nullptr) return got;
  if (std::fscanf(rate, "%lf", &got.rate_hz) != 1) got.rate_hz = 0;
  pclose(rate);
  std::string bytes = read_file(raw);
  got.samples.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < got.samples.size(); ++i) {
    got.samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return got;
}

// The fundamental of a square wave from its sign changes: two per period, counted between the
// first and the last, so that the ends of the capture do not bias it.
double fundamental_hz(const capture& got) {
  std::vector<std::size_t> changes;
  int sign = 0;
  for (std::size_t i = 0; i < got.samples.size(); ++i) {
    int now = got.samples[i] > 0 ? 1 : got.samples[i] < 0 ? -1 : 0;
    if (now == 0) continue;
    if (sign != 0 && now != sign) changes.push_back(i);
    sign = now;
  }
  if (changes.size() < 3) return 0;
  double seconds = static_cast<double>(changes.back() - changes.front()) / got.rate_hz;
  return static_cast<double>(changes.size() - 1) / 2 / seconds;
}

TEST(ToneCapture, TheSoundCardPlays1900HzForTheFourTicksOfTheTone) {
#if !TWINSPOT_ALSA
  GTEST_SKIP() << "built without ALSA";
#endif
  if (!have_command("sox") || !have_command("soxi")) GTEST_SKIP() << "sox is not installed";
  if (machine_has_its_own_speaker()) GTEST_SKIP() << "this machine sounds its own PC speaker";
  temp_dir home;
  std::string wav = home.path() + "/tone.wav";
  program_options options = with_alsa_default(
      home, "{ type file slave.pcm \"null\" file \"" + wav + "\" format \"wav\" }");
  program_result result = run_twinspot({}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string listing = read_file(options.stdout_path);
  EXPECT_EQ(listing.substr(0, title_box_bytes().size()), title_box_bytes());

  capture got = read_capture(wav);
  ASSERT_GT(got.rate_hz, 0) << "no capture in " << wav;
  double duration_ms = static_cast<double>(got.samples.size()) * 1000 / got.rate_hz;
  // sound_tone waits 200 ms rounded up to whole ticks, and the tone lasts while it waits. A
  // loaded machine may hold the run up past the last tick for a few milliseconds; the margin
  // still tells four ticks from three or five, and from a plain 200 ms.
  EXPECT_NEAR(duration_ms, 4 * tick_ms, 10.0);
  EXPECT_NEAR(fundamental_hz(got), 1900.0, 19.0);
}

TEST(ToneCapture, NoToneLeavesTheSoundCardAlone) {
#if !TWINSPOT_ALSA
  GTEST_SKIP() << "built without ALSA";
#endif
  temp_dir home;
  std::string wav = home.path() + "/tone.wav";
  program_options options = with_alsa_default(
      home, "{ type file slave.pcm \"null\" file \"" + wav + "\" format \"wav\" }");
  program_result result = run_twinspot({"--no-tone", "/N"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(wav)) << "the sound device was opened";
}

TEST(ToneCapture, AMissingSoundCardIsSilentAndQuiet) {
  temp_dir home;
  program_options options = with_alsa_default(home, "{ type hw card 99 }");
  program_result result = run_twinspot({"/N"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(options.stdout_path).substr(0, title_box_bytes().size()), title_box_bytes());
}

}  // namespace
