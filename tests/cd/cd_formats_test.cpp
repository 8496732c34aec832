// The ways a CD image reaches the drive: raw 2352-byte sectors in Mode 1 and Mode 2 XA form 1,
// bare or described by a cue sheet, and the cue sheet's own errors; a multi-extent file as
// xorriso records one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/kernel/drive_table.h"
#include "tests/cd/cd_tools.h"

namespace {

const std::vector<tree_item> small_tree = {
    {"EDIT.COM"}, {"EDIT.EXE"}, {"GAMES/"}, {"GAMES/TETRIS.COM"}, {"GAMES/TETRIS.EXE"}};
const std::string small_names =
    crlf("D:\\EDIT.COM\nD:\\EDIT.EXE\n\nD:\\GAMES\\TETRIS.COM\nD:\\GAMES\\TETRIS.EXE\n\n");

struct image_kind {
  const char* name;
  // Writes the image into `folder` from the ISO's bytes; returns the path to mount.
  std::string (*make)(const temp_dir& place, const std::string& folder, const std::string& iso);
};

std::string cue_for(const temp_dir& place, const std::string& folder, const std::string& sheet) {
  return place.make_file(folder + "/disc.cue", sheet);
}

const image_kind image_kinds[] = {
    {"RawMode1",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       return place.make_file(folder + "/disc.bin", raw_image(iso, 1));
     }},
    {"RawMode2",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       return place.make_file(folder + "/disc.bin", raw_image(iso, 2));
     }},
    {"CueMode1",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       place.make_file(folder + "/track.bin", raw_image(iso, 1));
       return cue_for(place, folder,
                      "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
     }},
    {"CueMode2CrLf",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       place.make_file(folder + "/Track One.bin", raw_image(iso, 2));
       return cue_for(place, folder,
                      "REM made by hand\r\nfile \"Track One.bin\" binary\r\n"
                      "  track 1 mode2/2352\r\n    index 01 00:00:00\r\n");
     }},
    {"CuePlainSectors",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       place.make_file(folder + "/disc.iso", iso);
       return cue_for(place, folder,
                      "FILE disc.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
     }},
    // An audio track of two seconds first in the same file: the data starts 150 raw sectors in.
    {"CueAudioFirst",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       place.make_file(folder + "/disc.bin", raw_image(iso, 1, 150));
       return cue_for(place, folder,
                      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 MODE1/2352\n    INDEX 00 00:01:74\n    INDEX 01 00:02:00\n");
     }},
    // The data track in a second file; the first file's audio track is not read.
    {"CueSecondFile",
     [](const temp_dir& place, const std::string& folder, const std::string& iso) {
       place.make_file(folder + "/audio.bin", std::string(2352 * 10, '\x55'));
       place.make_file(folder + "/data.bin", raw_image(iso, 1));
       return cue_for(place, folder,
                      "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "FILE \"data.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");
     }},
};

class CdFormats : public ::testing::TestWithParam<image_kind> {};

TEST_P(CdFormats, ListTheSameTree) {
  temp_dir place;
  const std::string iso = read_bytes(make_iso(place, "disc.iso", small_tree, {}));
  place.make_dir("image");
  EXPECT_EQ(listing_on_cd(GetParam().make(place, "image", iso), {"D:\\", "/S", "/N"}), small_names);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CdFormats, ::testing::ValuesIn(image_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

struct open_case {
  const char* name;
  std::string sheet;  // the cue sheet; "" for the file `bytes`
  std::string bytes;
  open_status result;
  std::string reason;
};

TEST(CdOpen, RefusesWhatItCannotRead) {
  temp_dir place;
  const std::string iso = read_bytes(make_iso(place, "disc.iso", small_tree, {}));
  place.make_file("cd/good.bin", raw_image(iso, 1));
  ASSERT_EQ(mkfifo((place.path() + "/cd/pipe.bin").c_str(), 0600), 0);
  std::string supplementary_only = iso;
  supplementary_only[16 * 2048] = 2;
  std::string root_away = iso;
  put_both32(root_away, 16 * 2048 + 156 + 2, 1000000);
  const std::string half_sector = iso.substr(0, 16 * 2048 + 1024);
  fat_image floppy(place, "floppy.img", 360, {"-F", "12"});
  const std::string data_track = "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  const open_case cases[] = {
      {"missing file", "FILE \"track.bin\" BINARY\n" + data_track, "", open_status::failed,
       "cue sheet names track.bin: not found or not a regular file on a disk filesystem"},
      {"fifo", "FILE \"pipe.bin\" BINARY\n" + data_track, "", open_status::failed,
       "cue sheet names pipe.bin: not found or not a regular file on a disk filesystem"},
      {"device", "FILE \"/dev/zero\" BINARY\n" + data_track, "", open_status::failed,
       "cue sheet names /dev/zero: not found or not a regular file on a disk filesystem"},
      {"control bytes in the name", "FILE \"\x1b[2J.bin\" BINARY\n" + data_track, "",
       open_status::failed,
       "cue sheet names ?[2J.bin: not found or not a regular file on a disk filesystem"},
      {"wrong mode", "FILE \"good.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", "",
       open_status::failed, "cue sheet names good.bin: no ISO 9660 volume in its data track"},
      {"audio only", "FILE \"good.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "",
       open_status::failed, "cue sheet names no data track"},
      {"unread mode", "FILE \"good.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n",
       "", open_status::failed, "cue sheet's data track is MODE2/2336, which is not read"},
      {"no index", "FILE \"good.bin\" BINARY\n  TRACK 01 MODE1/2352\n", "", open_status::failed,
       "cue sheet gives the data track no INDEX 01"},
      {"bad time", "FILE \"good.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:60:00\n", "",
       open_status::failed, "cue sheet has a bad INDEX time"},
      {"no primary volume", "", supplementary_only, open_status::failed,
       "no primary volume descriptor"},
      {"root outside", "", root_away, open_status::failed, "root directory outside the image"},
      {"cut in its descriptor", "", half_sector, open_status::not_this_kind, ""},
      {"fat image", "", read_bytes(floppy.path()), open_status::not_this_kind, ""},
      {"text", "", "hello\n", open_status::not_this_kind, ""},
      {"empty", "", "", open_status::not_this_kind, ""},
  };
  for (const open_case& test : cases) {
    const std::string path = place.make_file(std::string("cd/") + test.name,
                                             test.sheet.empty() ? test.bytes : test.sheet);
    std::unique_ptr<dos_drive> drive;
    std::string reason;
    EXPECT_EQ(open_image(path, drive, reason), test.result) << test.name;
    EXPECT_EQ(reason, test.reason) << test.name;
    EXPECT_EQ(drive, nullptr) << test.name;
  }
}

// xorriso records a file over 4 GiB as several extents of one name; DOS sees one file. Only
// the image's directories are written: the file's data lies past where the output is cut, and
// the image is extended sparsely to its full size.
TEST(CdMultiExtent, OneEntryWithTheTotalSize) {
  temp_dir place;
  place.make_dir("big");
  const std::uint64_t big_bytes = 4600ull * 1024 * 1024;
  ASSERT_EQ(truncate(place.make_file("big/BIG.COM").c_str(), static_cast<off_t>(big_bytes)), 0);
  place.make_file("big/BIG.EXE", "MZ");
  const std::string image = place.path() + "/big.iso";
  run_tool(place,
           {"sh", "-c",
            "xorriso -as mkisofs -iso-level 3 -o - \"$0\" 2>/dev/null | head -c 1048576 > \"$1\"",
            place.path() + "/big", image});
  const std::string bytes = read_bytes(image);
  ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(big_bytes + 1024 * 1024)), 0);
  std::size_t first = record_offset(bytes, "BIG.COM;1");
  ASSERT_NE(bytes[first + 25] & 0x80, 0) << "xorriso wrote one extent";

  std::unique_ptr<dos_drive> drive;
  std::string reason;
  ASSERT_EQ(open_image(image, drive, reason), open_status::opened) << reason;
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(entry_names(*root), (std::vector<std::string>{"BIG.COM", "BIG.EXE"}));
  EXPECT_EQ(root->entries[0].size, big_bytes);
  EXPECT_EQ(root->entries[1].size, 2u);
  EXPECT_EQ(damage_of(*root), "");
  EXPECT_EQ(listing_on_cd(image, {"D:\\", "/S", "/N"}), crlf("D:\\BIG.COM\nD:\\BIG.EXE\n\n"));
}

}  // namespace
