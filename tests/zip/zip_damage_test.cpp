// Archives that cannot be listed, or only in part: refused with the mount error's text, or
// listed up to the damage with its reason on the root, and never a crash or a read outside.
#include <gtest/gtest.h>

#include <functional>

#include "tests/fat_tools.h"
#include "tests/zip/zip_archives.h"

namespace {

const char three_members[] = R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "A.COM", b"a", attr=0x20)
    member(zf, "GAMES/B.COM", b"bb", attr=0x20)
    member(zf, "A.EXE", b"ccc", attr=0x20)
)";
const char whole_tree[] = "\\A.COM 20 1\n\\GAMES 10 0\n\\GAMES\\B.COM 20 2\n\\A.EXE 20 3\n";

const std::string end_signature("PK\x05\x06", 4);
const std::string central_signature("PK\x01\x02", 4);

struct damage_case {
  const char* name;
  std::function<void(std::string&)> damage;
  open_status result;
  std::string why;   // the reason (failed) or the root's damage (opened)
  std::string tree;  // what is listed (opened)
};

std::size_t end_at(const std::string& bytes) {
  return last_signature(bytes, end_signature);
}

std::size_t central_at(const std::string& bytes) {
  return get_le(bytes, end_at(bytes) + 16, 4);
}

const std::vector<damage_case> damage_cases = {
    {"MoreEntriesClaimedThanHeld",
     [](std::string& b) {
       put_le(b, end_at(b) + 8, 2, 7);
       put_le(b, end_at(b) + 10, 2, 7);
     },
     open_status::opened, "central directory holds fewer entries than it claims", whole_tree},
    {"LastRecordRunsPastTheDirectory",
     [](std::string& b) { put_le(b, last_signature(b, central_signature) + 28, 2, 0xFFFF); },
     open_status::opened, "central directory record runs past its end",
     "\\A.COM 20 1\n\\GAMES 10 0\n\\GAMES\\B.COM 20 2\n"},
    {"CentralOffsetPastTheEnd",
     [](std::string& b) { put_le(b, end_at(b) + 16, 4, static_cast<std::uint32_t>(b.size() + 9)); },
     open_status::failed, "central directory outside the archive", ""},
    {"CentralSizeLargerThanTheFile",
     [](std::string& b) { put_le(b, end_at(b) + 12, 4, 0x7FFFFFFF); }, open_status::failed,
     "central directory outside the archive", ""},
    {"CentralDirectoryOverwritten", [](std::string& b) { b.replace(central_at(b), 4, "XXXX"); },
     open_status::failed, "central directory not found", ""},
    {"EncryptedCentralDirectory",
     [](std::string& b) { b.replace(central_at(b), 4, std::string("PK\x06\x08", 4)); },
     open_status::failed, "encrypted central directory", ""},
    {"EndRecordOnAnotherDisk", [](std::string& b) { put_le(b, end_at(b) + 4, 2, 1); },
     open_status::failed, "split archives are not supported", ""},
    {"MemberOnAnotherDisk", [](std::string& b) { put_le(b, central_at(b) + 34, 2, 2); },
     open_status::failed, "split archives are not supported", ""},
    // Its members' local headers still say what the file is.
    {"NoEndRecord", [](std::string& b) { b.replace(end_at(b), 4, "PK56"); }, open_status::failed,
     "ZIP archive with no end record: cut short", ""},
    {"CutInTheEndRecord", [](std::string& b) { b.resize(b.size() - 1); }, open_status::failed,
     "ZIP archive with no end record: cut short", ""},
    {"CutInItsFirstMember", [](std::string& b) { b.resize(40); }, open_status::failed,
     "ZIP archive with no end record: cut short", ""},
};

void PrintTo(const damage_case& test, std::ostream* out) {
  *out << test.name;
}

class DamagedArchive : public ::testing::TestWithParam<damage_case> {};

TEST_P(DamagedArchive, IsRefusedOrListedUpToTheDamage) {
  const damage_case& test = GetParam();
  temp_dir place;
  std::string bytes = read_bytes(python_archive(place, "good.zip", three_members));
  test.damage(bytes);
  opened_archive opened = open_archive(place.make_file("damaged.zip", bytes));
  ASSERT_EQ(opened.result, test.result) << opened.reason;
  if (test.result == open_status::failed) {
    EXPECT_EQ(opened.reason, test.why);
  }
  if (test.result != open_status::opened) return;
  EXPECT_EQ(tree_lines(*opened.drive), test.tree);
  const char* damage = dynamic_cast<const archive_directory&>(*opened.drive->open_root()).damage;
  EXPECT_EQ(std::string(damage == nullptr ? "" : damage), test.why);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchive, ::testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An end record of 22 bytes with no comment of its own.
std::string end_record(std::uint32_t entries, std::uint32_t central_bytes,
                       std::uint32_t central_offset) {
  std::string record = end_signature + std::string(18, '\0');
  put_le(record, 8, 2, entries);
  put_le(record, 10, 2, entries);
  put_le(record, 12, 4, central_bytes);
  put_le(record, 16, 4, central_offset);
  return record;
}

// An archive comment may hold an end record, which then also ends exactly at the end of the
// file. Only one whose central directory ends where it begins is the archive's.
TEST(DamagedArchive, AnEndRecordInTheCommentIsNotTheArchives) {
  temp_dir place;
  const std::string good = read_bytes(python_archive(place, "good.zip", three_members));
  const std::size_t real_end = end_at(good);
  const std::uint32_t central_bytes = static_cast<std::uint32_t>(get_le(good, real_end + 12, 4));
  const std::uint32_t central_offset = static_cast<std::uint32_t>(get_le(good, real_end + 16, 4));
  struct comment_case {
    const char* name;
    std::string comment;
    bool real_comment_exact;  // the real record's comment length runs to the end of the file
    open_status result;
    std::string why_or_tree;
  };
  const std::vector<comment_case> cases = {
      {"a record of one entry where the archive's own end record stands",
       "note " + end_record(1, 46, 0), true, open_status::opened, whole_tree},
      {"a record naming the real directory with the wrong size",
       "note " + end_record(1, 46, central_offset), true, open_status::opened, whole_tree},
      // Python's zipfile writes no extra field here: each record is 46 bytes and its name.
      {"a record naming the real directory's second record by offset",
       "note " + end_record(2, central_bytes - 51, central_offset + 51), true, open_status::opened,
       whole_tree},
      {"the real record's comment cut short, so that only the fake one is left",
       "note " + end_record(1, 46, 0), false, open_status::failed, "central directory not found"},
  };
  for (const comment_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    const std::size_t length = c.comment.size() - (c.real_comment_exact ? 0 : 1);
    put_le(bytes, real_end + 20, 2, static_cast<std::uint32_t>(length));
    bytes += c.comment;
    opened_archive opened = open_archive(place.make_file("comment.zip", bytes));
    ASSERT_EQ(opened.result, c.result) << opened.reason;
    EXPECT_EQ(c.result == open_status::opened ? tree_lines(*opened.drive) : opened.reason,
              c.why_or_tree);
  }
}

TEST(DamagedArchive, TheLastPartOfASplitArchiveIsRefused) {
  temp_dir place;
  std::string noise;
  for (int i = 0; noise.size() < 200000; ++i)
    noise += static_cast<char>((i * 7919 + i / 97) & 0xFF);
  place.make_file("t/NOISE.BIN", noise);
  place.make_file("t/A.COM", "a");
  info_zip(place, "t", {"-0", "-s", "64k", "../split.zip", "NOISE.BIN", "A.COM"});
  opened_archive opened = open_archive(place.path() + "/split.zip");
  EXPECT_EQ(opened.result, open_status::failed);
  EXPECT_EQ(opened.reason, "split archives are not supported");
}

TEST(DamagedArchive, WhatHasNoEndRecordIsNoArchive) {
  temp_dir place;
  for (const std::string& path :
       {place.make_file("empty.zip"), place.make_file("text.zip", "PK is not enough\n"),
        std::string(TWINSPOT_SOURCE_DIR "/samples/sample.img"), std::string("/dev/null")}) {
    opened_archive opened = open_archive(path);
    EXPECT_EQ(opened.result, open_status::not_this_kind) << path;
  }
}

// Every prefix of the file, and every byte set to 0x00 and to 0xFF in turn: whatever opens
// lists a tree whose every directory opens.
void damage_everywhere(const temp_dir& place, const std::string& bytes) {
  auto check = [&](const std::string& damaged) {
    opened_archive opened = open_archive(place.make_file("damaged.zip", damaged));
    if (opened.result == open_status::opened) tree_lines(*opened.drive);
    if (opened.result == open_status::failed) {
      EXPECT_FALSE(opened.reason.empty());
    }
  };
  for (std::size_t length = 0; length < bytes.size(); ++length) check(bytes.substr(0, length));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (char value : {'\x00', '\xFF'}) {
      std::string damaged = bytes;
      damaged[at] = value;
      check(damaged);
    }
  }
}

TEST(DamagedArchive, NoDamageAnywhereBreaksTheReader) {
  temp_dir place;
  damage_everywhere(place, read_bytes(python_archive(place, "good.zip", three_members)));
  place.make_file("t/A.COM", "a");
  place.make_file("t/GAMES/B.COM", "bb");
  info_zip(place, "t", {"-fz", "../zip64.zip", "A.COM", "GAMES/", "GAMES/B.COM"});
  damage_everywhere(place,
                    "MZ" + std::string(300, '\x90') + read_bytes(place.path() + "/zip64.zip"));
}

}  // namespace
