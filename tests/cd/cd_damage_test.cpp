// Damaged CD images: the drive delivers what it read before the damage and says why, refuses
// loops and cross-links, and never reads outside the file, however the image was cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "tests/cd/cd_tools.h"

namespace {

// \GAMES holds F00.COM .. F69.COM and OLD: records of 42 bytes ("F00.COM;1"), so its first
// sector holds ".", ".." (34 bytes each) and F00.COM .. F46.COM, its second the rest.
std::vector<tree_item> damage_tree() {
  std::vector<tree_item> items = {
      {"GAMES/"}, {"GAMES/OLD/"}, {"GAMES/OLD/A.COM"}, {"UTILS/"}, {"UTILS/U.COM"}};
  for (int i = 0; i < 70; ++i) {
    items.push_back({"GAMES/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".COM"});
  }
  return items;
}

std::vector<std::string> games_names(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) {
    names.push_back("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".COM");
  }
  return names;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct damage_case {
  const char* name;
  std::function<void(std::string& image)> damage;
  std::vector<std::string> games;  // what \GAMES then lists
  std::string reason;
};

std::uint32_t games_sector(const std::string& image) {
  return get_le(image, record_offset(image, "GAMES") + 2, 4);
}

TEST(CdDamage, ListsWhatWasReadAndWhy) {
  temp_dir place;
  const std::string sound = read_bytes(make_iso(place, "sound.iso", damage_tree(), {}));
  const std::vector<std::string> dots = {".", ".."};
  const damage_case cases[] = {
      {"sound", [](std::string&) {}, dots + games_names(0, 69) + std::vector<std::string>{"OLD"},
       ""},
      {"cut after the directory's first sector",
       [](std::string& image) { image.resize((games_sector(image) + 1) * 2048); },
       dots + games_names(0, 46), "extent outside the image"},
      {"extent past the end",
       [](std::string& image) { put_both32(image, record_offset(image, "GAMES") + 2, 900000); },
       {},
       "extent outside the image"},
      {"loop back to the root",
       [](std::string& image) {
         const std::uint32_t root = get_le(image, 16 * 2048 + 156 + 2, 4);
         put_both32(image, record_offset(image, "OLD") + 2, root);
       },
       dots + games_names(0, 69), "directory loops"},
      {"record across its sector's end",
       [](std::string& image) { image[record_offset(image, "F46.COM;1")] = '\xC8'; },
       dots + games_names(0, 45) + games_names(47, 69) + std::vector<std::string>{"OLD"},
       "directory record runs past its sector"},
      {"enormous",
       [](std::string& image) {
         put_both32(image, record_offset(image, "GAMES") + 10, 0xFFFFF800u);
       },
       {},
       "directory too large"},
  };
  for (const damage_case& test : cases) {
    std::string bytes = sound;
    test.damage(bytes);
    const std::string path = place.make_file(std::string(test.name) + ".iso", bytes);
    std::unique_ptr<dos_drive> drive;
    std::string reason;
    ASSERT_EQ(open_image(path, drive, reason), open_status::opened) << test.name << ": " << reason;
    listing_ptr root = drive->open_root();
    ASSERT_NE(root, nullptr) << test.name;
    listing_ptr games = open_component(*drive, root, "GAMES");
    ASSERT_NE(games, nullptr) << test.name;
    EXPECT_EQ(entry_names(*games), test.games) << test.name;
    EXPECT_EQ(damage_of(*games), test.reason) << test.name;
    EXPECT_EQ(damage_of(*root), "") << test.name;
    // The whole run ends normally over every damage.
    run_on_cd(path, {"D:\\", "/S", "/N"});
  }
}

// Two directories sharing one extent would let a descent reach the same records by endless
// paths; the entry that comes second lists nothing, as a damaged directory.
TEST(CdDamage, CrossLinkedDirectoryIsRefused) {
  temp_dir place;
  std::string bytes = read_bytes(make_iso(place, "sound.iso", damage_tree(), {}));
  put_both32(bytes, record_offset(bytes, "UTILS") + 2, games_sector(bytes));
  const std::string path = place.make_file("crossed.iso", bytes);
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  ASSERT_EQ(open_image(path, drive, reason), open_status::opened) << reason;
  listing_ptr root = drive->open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(open_component(*drive, root, "GAMES"), nullptr);
  listing_ptr crossed = open_component(*drive, root, "UTILS");
  ASSERT_NE(crossed, nullptr);
  EXPECT_TRUE(crossed->entries.empty());
  EXPECT_STREQ(crossed->damage, "directory loops");
  EXPECT_NE(open_component(*drive, root, "GAMES"), nullptr);
}

// Walks every directory below `listing`.
int walk(dos_drive& drive, const dos_listing& listing, int depth) {
  int directories = 1;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const dos_entry& entry = listing.entries[i];
    if (!(entry.attribute & 0x10) || entry.name[0] == '.' || depth > 8) continue;
    if (listing_ptr child = drive.open_child(listing, i)) {
      directories += walk(drive, *child, depth + 1);
    }
  }
  return directories;
}

// Cut at every sector, plain and raw, the image opens or is refused, and what opens is walked.
TEST(CdDamage, CutAnywhere) {
  temp_dir place;
  const std::string sound = read_bytes(make_iso(place, "sound.iso", damage_tree(), {}));
  for (const std::string& whole : {sound, raw_image(sound, 1)}) {
    const std::size_t sector = whole.size() == sound.size() ? 2048 : 2352;
    int opened = 0;
    for (std::size_t cut = 0; cut <= whole.size(); cut += sector / 2) {
      const std::string path = place.make_file("cut.img", whole.substr(0, cut));
      std::unique_ptr<dos_drive> drive;
      std::string reason;
      const open_status result = open_image(path, drive, reason);
      if (result == open_status::failed) {
        EXPECT_NE(reason, "") << cut;
      }
      if (result != open_status::opened) continue;
      ++opened;
      walk(*drive, *drive->open_root(), 0);
    }
    EXPECT_GT(opened, 0);
  }
}

}  // namespace
