// The LHA reader over archives made by jlha at header levels 0, 1 and 2, and over level 2
// headers written here as Unix and DOS versions write them.
#include "platform/drives/archive/lha_reader.h"

#include <gtest/gtest.h>

#include "tests/archive/archive_tools.h"

namespace {

std::string made_by_jlha(const temp_dir& place, int level, bool stored) {
  make_tree(place, "tree", dos_tree());
  const std::string command = "a" + std::to_string(level) + (stored ? "z" : "");
  run_in_folder(place, "tree", {"jlha", command, "../made.lzh", "A.COM", "GAMES"});
  return file_bytes(place.path() + "/made.lzh");
}

// jlha names no system and keeps the archive bit alone, read-only or not: levels 0 and 1 store
// that byte; level 2 has no attribute extended header, so the kind alone is left.
std::vector<std::string> jlha_lines(int level) {
  std::vector<std::string> lines;
  for (const tree_entry& entry : dos_tree()) {
    const bool directory = entry.path.back() == '/';
    const std::uint8_t attributes =
        level == 2 ? (directory ? 0x10 : 0x20) : (directory ? 0x30 : 0x20);
    lines.push_back(expected_line(entry, attributes));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(LhaReader, ListsEachHeaderLevel) {
  for (int level = 0; level <= 2; ++level) {
    for (bool stored : {false, true}) {
      temp_dir place;
      const std::string bytes = made_by_jlha(place, level, stored);
      read_outcome outcome = read_with(read_lha, bytes);
      ASSERT_EQ(outcome.result, archive_read::opened) << level << " " << outcome.reason;
      EXPECT_EQ(outcome.listing.damage, nullptr) << level;
      EXPECT_EQ(sorted_lines(outcome.listing), jlha_lines(level)) << "level " << level;
      for (const archive_record& record : outcome.listing.records) {
        if (record.name != "GAMES/KEEN.EXE") continue;
        EXPECT_EQ(record.method, stored ? 0u : 5u) << level;
        if (stored) {
          EXPECT_EQ(bytes.substr(record.data_offset, record.packed_size),
                    tree_content(dos_tree()[2]));
        } else {
          EXPECT_LT(record.packed_size, 1000u);
        }
      }
    }
  }
}

std::uint16_t bitwise_crc16(const std::string& bytes) {
  std::uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::string extended(int type, const std::string& data) {
  std::string out;
  append_le(out, data.size() + 3, 2);
  out += static_cast<char>(type);
  return out + data;
}

// A level 2 header of system `os` with the given extended headers (each with its size before
// it), a CRC header first, then `data`.
std::string level2_member(char os, std::uint32_t unix_time, const std::string& headers,
                          const std::string& data) {
  std::string header = "  -lh0-";
  append_le(header, data.size(), 4);
  append_le(header, data.size(), 4);
  append_le(header, unix_time, 4);
  header += '\x20';
  header += '\x02';
  append_le(header, 0, 2);  // the data's CRC
  header += os;
  header += extended(0x00, std::string(2, '\0')) + headers;
  append_le(header, 0, 2);
  const std::size_t total = header.size();
  header[0] = static_cast<char>(total & 0xFF);
  header[1] = static_cast<char>(total >> 8);
  const std::uint16_t crc = bitwise_crc16(header);
  header[27] = static_cast<char>(crc & 0xFF);
  header[28] = static_cast<char>(crc >> 8);
  return header + data;
}

TEST(LhaReader, Level2FromUnixAndDosSystems) {
  const std::time_t when = utc_time(2003, 4, 5, 6, 7, 8);
  std::string mode;
  append_le(mode, 0100444, 2);
  std::string archive = level2_member('U', static_cast<std::uint32_t>(when),
                                      extended(0x01, "\xC3\xA9T\xC3\xA9.COM") +
                                          extended(0x02, "GAMES\xFFSUB\xFF") + extended(0x50, mode),
                                      "abc");
  archive +=
      level2_member('M', static_cast<std::uint32_t>(when),
                    extended(0x01, "HID.EXE") + extended(0x40, std::string("\x27\0", 2)), "de");
  archive += '\0';
  read_outcome outcome = read_with(read_lha, archive);
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(outcome.listing.damage, nullptr);
  ASSERT_EQ(outcome.listing.records.size(), 2u);
  char words[32];
  std::snprintf(words, sizeof words, " date=%04X time=%04X", dos_date_of(when), dos_time_of(when));
  EXPECT_EQ(
      record_line(outcome.listing.records[0]),
      "GAMES/SUB/\xC3\xA9T\xC3\xA9.COM dir=0 utf8=1 attr=21" + std::string(words) + " size=3");
  EXPECT_EQ(record_line(outcome.listing.records[1]),
            "HID.EXE dir=0 utf8=0 attr=27" + std::string(words) + " size=2");
  EXPECT_EQ(archive.substr(outcome.listing.records[1].data_offset, 2), "de");
}

}  // namespace
