// The ARJ reader over archives made by arj (a Unix host: Unix modes and times) and over
// headers of a DOS host written here, as DOS versions write them.
#include "platform/drives/archive/arj_reader.h"

#include <gtest/gtest.h>

#include "tests/archive/archive_tools.h"

namespace {

std::vector<std::string> unix_host_lines() {
  std::vector<std::string> lines;
  for (const tree_entry& entry : dos_tree()) {
    const bool directory = entry.path.back() == '/';
    lines.push_back(expected_line(entry, directory ? 0x10 : entry.read_only ? 0x21 : 0x20));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string made_by_arj(const temp_dir& place, const std::string& method) {
  make_tree(place, "tree", dos_tree());
  run_in_folder(place, "tree", {"arj", "a", "-r", "-a1", method, "-y", "../made.arj", "*"});
  return file_bytes(place.path() + "/made.arj");
}

TEST(ArjReader, ListsUnixHostArchiveWithModesAndTimes) {
  for (const char* method : {"-m0", "-m1"}) {
    temp_dir place;
    read_outcome outcome = read_with(read_arj, made_by_arj(place, method));
    ASSERT_EQ(outcome.result, archive_read::opened) << method << " " << outcome.reason;
    EXPECT_EQ(outcome.listing.damage, nullptr);
    EXPECT_EQ(sorted_lines(outcome.listing), unix_host_lines()) << method;
  }
}

TEST(ArjReader, StoredMembersPointAtTheirBytes) {
  temp_dir place;
  const std::string bytes = made_by_arj(place, "-m0");
  read_outcome outcome = read_with(read_arj, bytes);
  ASSERT_EQ(outcome.result, archive_read::opened);
  for (const tree_entry& entry : dos_tree()) {
    if (entry.path.back() == '/') continue;
    auto record = std::find_if(outcome.listing.records.begin(), outcome.listing.records.end(),
                               [&](const archive_record& one) { return one.name == entry.path; });
    ASSERT_NE(record, outcome.listing.records.end()) << entry.path;
    EXPECT_EQ(record->method, 0u);
    ASSERT_EQ(record->packed_size, entry.size);
    EXPECT_EQ(bytes.substr(record->data_offset, record->packed_size), tree_content(entry));
  }
}

// One header as ARJ writes it: id, size, basic header, its CRC-32, no extended header.
std::string arj_header(int host, int flags, int type, std::uint32_t stamp, std::uint32_t packed,
                       std::uint32_t size, int mode, const std::string& name) {
  std::string basic;
  basic += static_cast<char>(30);
  basic += "\x0b\x01";
  basic += static_cast<char>(host);
  basic += static_cast<char>(flags);
  basic += '\0';  // method: stored
  basic += static_cast<char>(type);
  basic += '\0';
  append_le(basic, stamp, 4);
  append_le(basic, packed, 4);
  append_le(basic, size, 4);
  append_le(basic, 0, 4);  // the data's CRC, not checked by a listing
  append_le(basic, 0, 2);
  append_le(basic, static_cast<std::uint32_t>(mode), 2);
  append_le(basic, 0, 2);
  basic += name + '\0' + '\0';
  std::string header = "\x60\xEA";
  append_le(header, basic.size(), 2);
  header += basic;
  append_le(header, zlib_crc32(basic), 4);
  append_le(header, 0, 2);
  return header;
}

const std::uint32_t dos_stamp_words = (0x1CA6u << 16) | 0x6AE5u;  // 1994-05-06 13:23:10

std::string dos_archive(int main_flags, int member_flags) {
  std::string bytes = arj_header(0, main_flags, 2, dos_stamp_words, 0, 0, 0, "DOS.ARJ");
  bytes += arj_header(0, 0, 3, dos_stamp_words, 0, 0, 0x10, "GAMES");
  bytes += arj_header(0, member_flags, 0, dos_stamp_words, 4, 4, 0x27, "GAMES\\HID.COM") + "data";
  bytes += arj_header(0, 0, 4, dos_stamp_words, 0, 0, 0, "LABEL");  // a volume label: not listed
  return bytes + std::string("\x60\xEA\0\0", 4);
}

TEST(ArjReader, DosHostKeepsAttributeByteAndTimeWords) {
  read_outcome outcome = read_with(read_arj, dos_archive(0, 0));
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(outcome.listing.damage, nullptr);
  ASSERT_EQ(outcome.listing.records.size(), 2u);
  EXPECT_EQ(record_line(outcome.listing.records[0]),
            "GAMES dir=1 utf8=0 attr=10 date=1CA6 time=6AE5 size=0");
  EXPECT_EQ(record_line(outcome.listing.records[1]),
            "GAMES/HID.COM dir=0 utf8=0 attr=27 date=1CA6 time=6AE5 size=4");
}

TEST(ArjReader, FindsArchiveInsideSelfExtractingProgram) {
  std::string program = "MZ" + std::string(5000, '\x90');
  program += "\x60\xEA\x10\x00 not a header";  // a stray signature, its CRC wrong
  const std::string archive = dos_archive(0, 0);
  read_outcome outcome = read_with(read_arj, program + archive);
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  ASSERT_EQ(outcome.listing.records.size(), 2u);
  const archive_record& member = outcome.listing.records[1];
  EXPECT_EQ(program.size() + archive.find("data"), member.data_offset);
  EXPECT_EQ(read_with(read_arj, "MZ" + std::string(700000, '\0')).result,
            archive_read::not_this_kind);
}

TEST(ArjReader, RefusesEncryptedAndMultiVolumeArchives) {
  struct refusal_case {
    int main_flags, member_flags;
    const char* reason;
  };
  const refusal_case cases[] = {
      {0x01, 0, "encrypted archive"},
      {0, 0x01, "encrypted archive"},
      {0x04, 0, "multi-volume archives are not supported"},
      {0, 0x04, "multi-volume archives are not supported"},
      {0, 0x08, "multi-volume archives are not supported"},
  };
  for (const refusal_case& one : cases) {
    read_outcome outcome = read_with(read_arj, dos_archive(one.main_flags, one.member_flags));
    EXPECT_EQ(outcome.result, archive_read::failed) << one.main_flags << " " << one.member_flags;
    EXPECT_EQ(outcome.reason, one.reason);
    EXPECT_TRUE(outcome.listing.records.empty());
  }
  // The main header's 0x08 marks recovery data, not a volume.
  EXPECT_EQ(read_with(read_arj, dos_archive(0x08, 0)).result, archive_read::opened);
}

}  // namespace
