// CD images described by a sheet or a footer of their own (CloneCD, Nero, Alcohol), written by
// tests/cd/cd_sheet_writers.cpp over an ISO made by genisoimage: mounted by the real program
// they must list byte for byte as the ISO does, name their kind among the layers, and be
// refused with a reason naming the format when damaged.
#include <gtest/gtest.h>

#include <functional>

#include "platform/opener/opener.h"
#include "tests/cd/cd_sheet_writers.h"
#include "tests/cd/cd_tools.h"

namespace {

const std::vector<tree_item> disc_tree = {
    {"EDIT.COM", 3000},         {"EDIT.EXE", 9000, "1995-01-02 03:04:05"},
    {"GAMES/TETRIS.COM", 700},  {"GAMES/TETRIS.EXE", 70000},
    {"GAMES/CHESS.EXE"},        {"GAMES/OLD/PONG.COM"},
    {"GAMES/OLD/PONG.EXE", 20}, {"FILLER.DAT", 300000}};

// The ISO, made once for the whole file.
class cd_sheets : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    place_ = new temp_dir;
    iso_path_ = new std::string(make_iso(*place_, "disc.iso", disc_tree, {}));
    iso_ = new std::string(read_bytes(*iso_path_));
  }
  static void TearDownTestSuite() {
    delete iso_;
    delete iso_path_;
    delete place_;
  }
  static const std::string& iso() { return *iso_; }
  static long iso_sectors() { return static_cast<long>(iso_->size() / 2048); }
  // The program's output for `image` mounted as D:, full and /N, against the ISO's.
  static void expect_lists_as_the_iso(const std::string& image) {
    for (bool names : {false, true}) {
      std::vector<std::string> arguments = {"--no-tone", "--mount", "D=", "D:\\", "/S"};
      if (names) arguments.push_back("/N");
      arguments[2] = "D=" + *iso_path_;
      const program_result expected = run_twinspot(arguments);
      arguments[2] = "D=" + image;
      const program_result result = run_twinspot(arguments);
      EXPECT_EQ(result.err, "") << image;
      EXPECT_EQ(result.status, 0) << image;
      EXPECT_EQ(result.out, expected.out) << image << (names ? " /N" : "");
    }
  }
  static void expect_layers(const std::string& image, const std::vector<std::string>& layers) {
    const opened_image opened = open_image_file(image, 0);
    ASSERT_EQ(opened.status, open_status::opened) << opened.reason;
    EXPECT_EQ(opened.kind, "cd");
    EXPECT_EQ(opened.layers, layers);
  }

 private:
  static temp_dir* place_;
  static std::string* iso_path_;
  static std::string* iso_;
};

temp_dir* cd_sheets::place_ = nullptr;
std::string* cd_sheets::iso_path_ = nullptr;
std::string* cd_sheets::iso_ = nullptr;

TEST_F(cd_sheets, clonecd_images_list_as_their_iso) {
  temp_dir dir;
  const long total = iso_sectors();
  // Mode 1; Mode 2 XA after two seconds of audio; upper-case names; [TRACK] sections alone.
  dir.make_file("one/disc.img", raw_image(iso(), 1));
  const std::string one = dir.make_file("one/disc.ccd", clonecd_sheet({{1, 0}}, total));
  dir.make_file("two/Game Disc.img", raw_image(iso(), 2, 150));
  const std::string two =
      dir.make_file("two/Game Disc.ccd", clonecd_sheet({{0, 0}, {2, 150}}, total + 150));
  dir.make_file("three/GAME.IMG", raw_image(iso(), 1));
  const std::string three = dir.make_file("three/GAME.CCD", clonecd_sheet({{1, 0}}, total));
  dir.make_file("four/disc.img", raw_image(iso(), 2));
  const std::string four = dir.make_file("four/disc.ccd", clonecd_sheet({{2, 0}}, total, false));
  for (const std::string& sheet : {one, two, three, four}) expect_lists_as_the_iso(sheet);
  expect_layers(two, {"ccd", "cd"});
}

const std::string audio(2352 * 10, '\x55');

TEST_F(cd_sheets, nero_images_list_as_their_iso) {
  temp_dir dir;
  const std::string raw1 = raw_image(iso(), 1), raw2 = raw_image(iso(), 2);
  const std::vector<std::pair<std::vector<nero_track>, nero_form>> images = {
      {{{0x00, 2048, iso()}}, nero_form::dao_new},
      {{{0x07, 2352, audio}, {0x05, 2352, raw1}}, nero_form::dao_old},
      {{{0x06, 2352, raw2}}, nero_form::tao_new},
      {{{0x07, 2352, audio}, {0x00, 2048, iso()}}, nero_form::tao_old},
      {{{0x11, 2448, with_subchannel(raw1)}}, nero_form::dao_new},
  };
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.make_file("disc" + std::to_string(i) + ".nrg",
                                           nero_image(images[i].first, images[i].second));
    expect_lists_as_the_iso(path);
    expect_layers(path, {"nrg", "cd"});
  }
}

TEST_F(cd_sheets, alcohol_images_list_as_their_iso) {
  temp_dir dir;
  const std::string raw1 = raw_image(iso(), 1), raw2 = raw_image(iso(), 2);
  struct made {
    std::vector<alcohol_track> tracks;
    std::string named, data_file;  // as the descriptor names it; as it stands
    bool wide;
  };
  const std::vector<made> images = {
      {{{0xAA, 2048, iso()}}, "*.mdf", "disc0.mdf", false},
      {{{0xA9, 2352, audio}, {0xAA, 2352, raw1}}, "disc1.mdf", "disc1.mdf", true},
      {{{0xAC, 2448, with_subchannel(raw2)}}, "*.mdf", "disc2.mdf", true},
      {{{0xAA, 2352, raw1}}, "other name.bin", "other name.bin", false},
  };
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::string data;
    const std::string descriptor =
        alcohol_descriptor(images[i].tracks, images[i].named, images[i].wide, data);
    dir.make_file(images[i].data_file, data);
    const std::string path = dir.make_file("disc" + std::to_string(i) + ".mds", descriptor);
    expect_lists_as_the_iso(path);
    expect_layers(path, {"mds", "cd"});
  }
}

// An Alcohol descriptor of `tracks` naming "disc.mdf", with that data file written beside it
// unless `data` is false; `change` is applied to the descriptor.
std::string alcohol_with(const temp_dir& d, const std::vector<alcohol_track>& tracks,
                         const std::function<void(std::string&)>& change, bool data = true) {
  std::string sectors;
  std::string descriptor = alcohol_descriptor(tracks, "disc.mdf", false, sectors);
  change(descriptor);
  if (data) d.make_file("disc.mdf", sectors);
  return d.make_file("disc.mds", descriptor);
}

TEST_F(cd_sheets, a_sheet_in_an_archive_finds_its_image_among_the_members) {
  temp_dir dir;
  dir.make_file("rip/GAME.IMG", raw_image(iso(), 1));
  dir.make_file("rip/GAME.CCD", clonecd_sheet({{1, 0}}, iso_sectors()));
  std::string data;
  dir.make_file("rip/game.mds", alcohol_descriptor({{0xAA, 2048, iso()}}, "*.mdf", false, data));
  dir.make_file("rip/game.mdf", data);
  run_tool(dir, {"env", "-C", dir.path() + "/rip", "zip", "-q", "-0", "../rips.zip", "GAME.IMG",
                 "GAME.CCD", "game.mds", "game.mdf"});
  expect_lists_as_the_iso(dir.path() + "/rips.zip/GAME.CCD");
  expect_lists_as_the_iso(dir.path() + "/rips.zip/game.mds");
}

struct sheet_damage {
  const char* name;
  std::function<std::string(const temp_dir& dir, const std::string& iso)> make;  // the path
  const char* reason;
};

const sheet_damage sheet_damages[] = {
    {"clonecd_all_audio",
     [](const temp_dir& d, const std::string& iso) {
       d.make_file("disc.img", raw_image(iso, 1));
       return d.make_file("disc.ccd", clonecd_sheet({{0, 0}}, 100));
     },
     "CloneCD sheet: no data track"},
    {"clonecd_start_outside_any_disc",
     [](const temp_dir& d, const std::string& iso) {
       d.make_file("disc.img", raw_image(iso, 1));
       return d.make_file("disc.ccd", clonecd_sheet({{1, 999999}}, 1000000));
     },
     "CloneCD sheet: data track starts at sector 999999, outside any disc"},
    {"clonecd_image_missing",
     [](const temp_dir& d, const std::string&) {
       return d.make_file("disc.ccd", clonecd_sheet({{1, 0}}, 100));
     },
     "CloneCD sheet: image disc.img: not found or not a regular file on a disk filesystem"},
    {"clonecd_start_wrong",
     [](const temp_dir& d, const std::string& iso) {
       d.make_file("disc.img", raw_image(iso, 1));
       return d.make_file("disc.ccd", clonecd_sheet({{1, 7}}, 100));
     },
     "CloneCD sheet: image disc.img: no ISO 9660 volume in its data track"},
    {"clonecd_image_of_plain_sectors",
     [](const temp_dir& d, const std::string& iso) {
       d.make_file("disc.img", iso);
       return d.make_file("disc.ccd", clonecd_sheet({{1, 0}}, 100));
     },
     "CloneCD sheet: image disc.img: no ISO 9660 volume in its data track"},
    {"clonecd_image_a_folder",
     [](const temp_dir& d, const std::string&) {
       d.make_dir("disc.img");
       return d.make_file("disc.ccd", clonecd_sheet({{1, 0}}, 100));
     },
     "CloneCD sheet: image disc.img: not found or not a regular file on a disk filesystem"},
    {"nero_footer_past_the_end",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::dao_new);
       image.replace(image.size() - 8, 8, std::string("\x7F\0\0\0\0\0\0\0", 8));
       return d.make_file("disc.nrg", image);
     },
     "Nero image: chunk outside the file"},
    {"nero_chunk_past_the_end",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::dao_old);
       image[iso.size() + 4] = '\x40';  // the cue chunk's size
       return d.make_file("disc.nrg", image);
     },
     "Nero image: chunk outside the file"},
    {"nero_no_end_chunk",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::tao_old);
       image.replace(image.find("END!"), 4, "ENDX");
       return d.make_file("disc.nrg", image);
     },
     "Nero image: chunk outside the file"},
    {"nero_no_track_list",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::dao_new);
       image.replace(image.find("DAOX"), 4, "XXXX");
       return d.make_file("disc.nrg", image);
     },
     "Nero image: no track list"},
    {"nero_audio_only",
     [](const temp_dir& d, const std::string&) {
       return d.make_file("disc.nrg", nero_image({{0x07, 2352, audio}}, nero_form::dao_new));
     },
     "Nero image: no data track"},
    {"nero_more_tracks_than_listed",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::dao_old);
       image[image.find("DAOI") + 8 + 21] = 9;  // the last track
       return d.make_file("disc.nrg", image);
     },
     "Nero image: track list does not fit its chunk"},
    {"nero_track_past_the_end",
     [](const temp_dir& d, const std::string& iso) {
       std::string image = nero_image({{0x00, 2048, iso}}, nero_form::tao_new);
       image[image.find("ETN2") + 8] = '\x10';  // the track's offset
       return d.make_file("disc.nrg", image);
     },
     "Nero image: track outside the file"},
    {"nero_data_track_without_a_volume",
     [](const temp_dir& d, const std::string& iso) {
       return d.make_file("disc.nrg", nero_image({{0x00, 2048, std::string(iso.size(), 'x')}},
                                                 nero_form::dao_new));
     },
     "Nero image: data track holds no ISO 9660 volume"},
    {"alcohol_session_outside",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2048, iso}}, [](std::string& m) { m[0x52] = 0x10; });
     },
     "Alcohol image: session outside the file"},
    {"alcohol_tracks_outside",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2048, iso}}, [](std::string& m) { m[0x58 + 0x16] = 1; });
     },
     "Alcohol image: track outside the file"},
    {"alcohol_audio_only",
     [](const temp_dir& d, const std::string&) {
       return alcohol_with(d, {{0xA9, 2352, audio}}, [](std::string&) {});
     },
     "Alcohol image: no data track"},
    {"alcohol_no_file_named",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2048, iso}},
                           [](std::string& m) { m[0x58 + 24 + 3 * 80 + 0x30] = 0; });
     },
     "Alcohol image: the data track names no file"},
    {"alcohol_data_file_missing",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(
           d, {{0xAA, 2048, iso}}, [](std::string&) {}, false);
     },
     "Alcohol image: data file disc.mdf: not found or not a regular file on a disk filesystem"},
    {"alcohol_start_wrong",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2048, iso}},
                           [](std::string& m) { m[0x58 + 24 + 3 * 80 + 0x29] = 0x10; });
     },
     "Alcohol image: data file disc.mdf: no ISO 9660 volume in its data track"},
    {"alcohol_raw_sectors_said_plain",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2352, raw_image(iso, 1)}}, [](std::string& m) {
         m[0x58 + 24 + 3 * 80 + 0x10] = 0x00;  // 2048
         m[0x58 + 24 + 3 * 80 + 0x11] = 0x08;
       });
     },
     "Alcohol image: data file disc.mdf: no ISO 9660 volume in its data track"},
    {"alcohol_sectors_of_an_unread_size",
     [](const temp_dir& d, const std::string& iso) {
       return alcohol_with(d, {{0xAA, 2048, iso}},
                           [](std::string& m) { m[0x58 + 24 + 3 * 80 + 0x10] = 0x01; });
     },
     "Alcohol image: data track of 2049-byte sectors is not read"},
};

class damaged_sheet : public cd_sheets, public testing::WithParamInterface<sheet_damage> {};

void PrintTo(const sheet_damage& damage, std::ostream* out) {
  *out << damage.name;
}

TEST_P(damaged_sheet, is_refused_naming_its_format) {
  temp_dir dir;
  const opened_image opened = open_image_file(GetParam().make(dir, iso()), 0);
  EXPECT_EQ(opened.status, open_status::failed);
  EXPECT_EQ(opened.drive, nullptr);
  EXPECT_EQ(opened.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(sheets, damaged_sheet, testing::ValuesIn(sheet_damages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
