// Teledisk floppy images written by tests/container/td0_writer.cpp from a floppy made by
// mkfs.fat and mtools: they must read back as that floppy byte for byte, compressed or not,
// with the sectors they lack as zeros; a damaged one is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/drives/container/container_open.h"
#include "platform/drives/container/teledisk_lzss.h"
#include "platform/opener/opener.h"
#include "tests/container/image_tools.h"
#include "tests/container/td0_writer.h"

namespace {

class teledisk : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    place_ = new temp_dir;
    floppy_ = new std::string(read_bytes(make_floppy(*place_, "floppy.raw")));
  }
  static void TearDownTestSuite() {
    delete floppy_;
    delete place_;
  }
  static const std::string& floppy() { return *floppy_; }
  // Writes `file` into a fresh folder of `dir`; returns its path.
  static std::string written(const temp_dir& dir, const std::string& file) {
    write_bytes(dir.path() + "/disk.td0", file);
    return dir.path() + "/disk.td0";
  }

 private:
  static temp_dir* place_;
  static std::string* floppy_;
};

temp_dir* teledisk::place_ = nullptr;
std::string* teledisk::floppy_ = nullptr;

TEST_F(teledisk, plain_and_compressed_images_read_as_their_floppy) {
  for (bool compressed : {false, true}) {
    temp_dir dir;
    td0_options options;
    options.compressed = compressed;
    options.comment = compressed ? std::string("made for the test\0second line", 29) : "";
    std::vector<td0_track> tracks = td0_floppy_tracks(floppy());
    std::reverse(tracks.begin(), tracks.end());  // the file's order is not the disk's
    std::unique_ptr<disk_image> image = open_image(written(dir, td0_file(tracks, options)));
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->kind(), "td0");
    EXPECT_EQ(image->size(), floppy().size());
    expect_reads(*image, floppy());
  }
}

TEST_F(teledisk, the_opener_names_it_as_a_layer_under_the_volume) {
  temp_dir dir;
  td0_options options;
  options.compressed = true;
  const opened_image opened =
      open_image_file(written(dir, td0_file(td0_floppy_tracks(floppy()), options)), 0);
  ASSERT_EQ(opened.status, open_status::opened) << opened.reason;
  EXPECT_EQ(opened.kind, "fat");
  EXPECT_EQ(opened.layers, (std::vector<std::string>{"td0", "fat"}));
}

TEST_F(teledisk, sectors_the_image_lacks_read_as_zeros) {
  std::string expected = floppy();
  std::vector<td0_track> tracks = td0_floppy_tracks(expected);
  auto blank = [&](int track, int number) {
    expected.replace((std::size_t(track) * 18 + number - 1) * 512, 512, 512, '\0');
  };
  auto recorded = [&](int track, int number) {
    auto& sectors = tracks[track].sectors;
    return std::find_if(sectors.begin(), sectors.end(),
                        [&](const td0_sector& s) { return s.number == number; });
  };
  // Track 3 lost sector 5; track 4's sector 9 was skipped as unallocated, track 5's sector 2
  // had no data field; track 6 holds sector 11 twice, the second copy garbage.
  tracks[3].sectors.erase(recorded(3, 5));
  blank(3, 5);
  recorded(4, 9)->flags = 0x10;
  recorded(4, 9)->size_code = 7;  // a sector without data, whose size nothing reads
  blank(4, 9);
  recorded(5, 2)->flags = 0x20;
  blank(5, 2);
  td0_sector copy = *recorded(6, 11);
  copy.flags = 0x01;
  copy.data = noise(512, 99);
  tracks[6].sectors.push_back(copy);
  for (bool compressed : {false, true}) {
    temp_dir dir;
    td0_options options;
    options.compressed = compressed;
    std::unique_ptr<disk_image> image = open_image(written(dir, td0_file(tracks, options)));
    ASSERT_NE(image, nullptr);
    expect_reads(*image, expected);
  }
}

TEST(teledisk_expand, undoes_the_writers_compression_and_stops_at_its_limit) {
  // Long enough for the tree's weights to be halved several times on the way.
  std::string text = noise(100000, 7) + std::string(200000, '\0') + noise(3000, 8);
  for (int i = 0; i < 2000; ++i) text += "AB" + std::to_string(i % 97) + "CD";
  const std::string packed = td0_compress(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed.data());
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(teledisk_expand(bytes, packed.size(), text.size() + 64, out));
  ASSERT_GE(out.size(), text.size());  // the last byte's padding may add a symbol
  EXPECT_TRUE(std::string(out.begin(), out.end()).compare(0, text.size(), text) == 0);
  EXPECT_FALSE(teledisk_expand(bytes, packed.size(), 250000, out));
  EXPECT_EQ(out.size(), 250000u);
}

using td0_change = std::function<void(std::vector<td0_track>&, td0_options&)>;
using file_change = std::function<void(std::string&)>;

struct td0_damage {
  const char* name;
  td0_change change;
  file_change after;  // on the file's bytes, once written; null for none
  const char* reason;
};

const td0_change unchanged = [](std::vector<td0_track>&, td0_options&) {};

const td0_damage damages[] = {
    {"header_checksum", unchanged, [](std::string& f) { f[5] ^= 1; },
     "Teledisk image: header checksum wrong"},
    {"cut_short", unchanged, [](std::string& f) { f.resize(f.size() - 700); },
     "Teledisk image: cut short"},
    {"cut_in_the_header", unchanged, [](std::string& f) { f.resize(8); },
     "Teledisk image: cut short"},
    {"compressed_cut_short", [](auto&, td0_options& o) { o.compressed = true; },
     [](std::string& f) { f.resize(f.size() / 2); }, "Teledisk image: cut short"},
    {"old_compression",
     [](auto&, td0_options& o) {
       o.compressed = true;
       o.version = 15;
     },
     nullptr, "Teledisk image: the compression of versions before 2.0 is not supported"},
    {"size_code_7", [](std::vector<td0_track>& t, auto&) { t[2].sectors[3].size_code = 7; },
     nullptr, "Teledisk image: sector size code 7 is not valid"},
    {"mixed_sizes",
     [](std::vector<td0_track>& t, auto&) {
       t[2].sectors[3].size_code = 1;
       t[2].sectors[3].data.resize(256);
     },
     nullptr, "Teledisk image: sectors of mixed sizes"},
    {"unknown_encoding", [](std::vector<td0_track>& t, auto&) { t[0].sectors[0].encoding = 3; },
     nullptr, "Teledisk image: sector encoding 3 is not valid"},
    {"raw_data_past_its_sector",
     [](std::vector<td0_track>& t, auto&) {
       t[0].sectors[0].encoding = 0;
       t[0].sectors[0].data += "extra";
     },
     nullptr, "Teledisk image: sector data overruns its sector"},
    {"runs_past_their_sector",
     [](std::vector<td0_track>& t, auto&) {
       t[0].sectors[1].encoding = 2;
       t[0].sectors[1].data += std::string(40, 'x');
     },
     nullptr, "Teledisk image: sector data overruns its sector"},
    {"pattern_past_its_sector",
     [](std::vector<td0_track>& t, auto&) {
       t[0].sectors[1].encoding = 1;
       t[0].sectors[1].data = std::string(1024, 'x');
     },
     nullptr, "Teledisk image: sector data overruns its sector"},
    {"head_2", [](std::vector<td0_track>& t, auto&) { t[9].head = 2; }, nullptr,
     "Teledisk image: head number is not valid"},
    {"track_twice", [](std::vector<td0_track>& t, auto&) { t[1] = t[0]; }, nullptr,
     "Teledisk image: track listed twice"},
    {"no_sectors", [](std::vector<td0_track>& t, auto&) { t.clear(); }, nullptr,
     "Teledisk image: holds no sectors"},
    {"comment_past_the_end",
     [](std::vector<td0_track>& t, td0_options& o) {
       t.clear();
       o.comment = "a comment";
     },
     [](std::string& f) { f.resize(f.size() - 4); }, "Teledisk image: comment runs past the end"},
};

void PrintTo(const td0_damage& damage, std::ostream* out) {
  *out << damage.name;
}

class damaged_teledisk : public teledisk, public testing::WithParamInterface<td0_damage> {};

TEST_P(damaged_teledisk, is_refused_with_its_reason) {
  std::vector<td0_track> tracks = td0_floppy_tracks(floppy());
  td0_options options;
  GetParam().change(tracks, options);
  std::string file = td0_file(tracks, options);
  if (GetParam().after) GetParam().after(file);
  temp_dir dir;
  EXPECT_EQ(open_reason(written(dir, file)), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(teledisk, damaged_teledisk, testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(teledisk, a_stream_that_expands_past_any_floppy_is_refused) {
  std::string body(std::string(12, '\0') + std::string(17 << 20, '\0'));
  temp_dir dir;
  td0_options options;
  options.compressed = true;
  std::string file = td0_file({}, options);
  file = file.substr(0, 12) + td0_compress(body);
  EXPECT_EQ(open_reason(written(dir, file)), "Teledisk image: expands beyond any floppy");
}

}  // namespace
