// The CAB reader over cabinets made by gcab: stored and MSZIP folders, a UTF-8 name, a member
// spread over two data blocks.
#include "platform/drives/archive/cab_reader.h"

#include <gtest/gtest.h>

#include "tests/archive/archive_tools.h"

namespace {

const std::vector<std::string> files = {"A.COM", "GAMES/KEEN.EXE", "GAMES/SUB/R.TXT"};

std::string made_by_gcab(const temp_dir& place, const std::vector<std::string>& options,
                         const std::vector<tree_entry>& tree,
                         const std::vector<std::string>& names) {
  make_tree(place, "tree", tree);
  std::vector<std::string> command = {"env", "LC_ALL=C.UTF-8", "gcab", "-c"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("../made.cab");
  command.insert(command.end(), names.begin(), names.end());
  run_in_folder(place, "tree", command);
  return file_bytes(place.path() + "/made.cab");
}

// gcab keeps the archive bit alone, read-only or not; directories are implied by the paths.
std::vector<std::string> gcab_lines() {
  std::vector<std::string> lines;
  for (const tree_entry& entry : dos_tree()) {
    if (entry.path.back() != '/') lines.push_back(expected_line(entry, 0x20));
  }
  return lines;
}

std::vector<std::string> lines_in_order(const archive_listing& listing) {
  std::vector<std::string> lines;
  for (const archive_record& record : listing.records) lines.push_back(record_line(record));
  return lines;
}

TEST(CabReader, StoredCabinetPointsAtEachMembersBytes) {
  temp_dir place;
  const std::string bytes = made_by_gcab(place, {}, dos_tree(), files);
  read_outcome outcome = read_with(read_cab, bytes);
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(outcome.listing.damage, nullptr);
  EXPECT_EQ(lines_in_order(outcome.listing), gcab_lines());
  std::size_t index = 0;
  for (const tree_entry& entry : dos_tree()) {
    if (entry.path.back() == '/') continue;
    const archive_record& record = outcome.listing.records.at(index++);
    EXPECT_EQ(record.method, 0u);
    ASSERT_EQ(record.packed_size, entry.size);
    EXPECT_EQ(bytes.substr(record.data_offset, record.packed_size), tree_content(entry));
  }
}

TEST(CabReader, CompressedFolderGivesMethodAndNoPlace) {
  temp_dir place;
  read_outcome outcome = read_with(read_cab, made_by_gcab(place, {"-z"}, dos_tree(), files));
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(lines_in_order(outcome.listing), gcab_lines());
  for (const archive_record& record : outcome.listing.records) {
    EXPECT_EQ(record.method & 0x0F, 1u) << record.name;
    EXPECT_EQ(record.packed_size, 0u);
    EXPECT_EQ(record.data_offset, 0u);
  }
}

TEST(CabReader, MemberOverTwoBlocksIsNotInPlace) {
  temp_dir place;
  const std::time_t when = utc_time(2000, 2, 29, 12, 0, 0);
  const std::vector<tree_entry> tree = {{"BIG.IMG", 40000, when}, {"\xC3\xA9.COM", 3, when}};
  const std::string bytes = made_by_gcab(place, {}, tree, {"BIG.IMG", "\xC3\xA9.COM"});
  read_outcome outcome = read_with(read_cab, bytes);
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  ASSERT_EQ(outcome.listing.records.size(), 2u);
  EXPECT_EQ(record_line(outcome.listing.records[0]), expected_line(tree[0], 0x20));
  EXPECT_EQ(record_line(outcome.listing.records[1]), expected_line(tree[1], 0x20, true));
  EXPECT_EQ(outcome.listing.records[0].packed_size, 0u);
  const archive_record& small = outcome.listing.records[1];
  ASSERT_EQ(small.packed_size, 3u);
  EXPECT_EQ(bytes.substr(small.data_offset, 3), tree_content(tree[1]));
}

TEST(CabReader, RefusesCabinetOfASet) {
  temp_dir place;
  std::string bytes = made_by_gcab(place, {}, dos_tree(), files);
  for (char flag : {'\x01', '\x02'}) {
    std::string set = bytes;
    set[30] = flag;
    read_outcome outcome = read_with(read_cab, set);
    EXPECT_EQ(outcome.result, archive_read::failed);
    EXPECT_EQ(outcome.reason, "multi-volume archives are not supported");
  }
}

}  // namespace
