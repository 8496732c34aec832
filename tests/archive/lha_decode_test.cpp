// The -lh5-, -lh6- and -lh7- decoder over what jlha packs: a floppy packed in an archive lists
// as the floppy itself, a member decodes to the bytes packed, and damaged data is refused with
// a reason (or, where a change falls in bits nobody reads, decodes as before).
#include "platform/drives/archive/lha_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drives/archive/lha_reader.h"
#include "tests/archive/archive_tools.h"
#include "tests/fat_tools.h"
#include "tests/run_program.h"

namespace {

// The scan of drive A: mounted from `mount`, in full depth and bare names.
program_result run_on(const temp_dir& place, const std::string& mount) {
  return run_mounted(place, mount, {"A:\\", "/S", "/N"});
}

// Text, runs and noise: literals, short and long matches, and distances near each
// dictionary's size.
std::string mixed_bytes() {
  std::string bytes;
  for (int i = 0; i < 6000; ++i) bytes += "line " + std::to_string(i * 7919 % 10007) + "\n";
  bytes += std::string(5000, 'z');
  std::uint32_t state = 12345;
  for (int i = 0; i < 30000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  bytes += bytes.substr(0, 40000);
  return bytes;
}

// The one member of an archive jlha makes of `name` with `method` at header `level`.
struct packed {
  std::string archive;
  archive_record record;
};

packed pack(const temp_dir& place, const std::string& name, int method, int level) {
  const std::string archive = "m" + std::to_string(method) + "l" + std::to_string(level) + ".lzh";
  run_in_folder(
      place, "in",
      {"jlha", "a" + std::to_string(level) + "o" + std::to_string(method), "../" + archive, name});
  packed result;
  result.archive = file_bytes(place.path() + "/" + archive);
  const read_outcome outcome = read_with(read_lha, result.archive);
  EXPECT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(outcome.listing.records.size(), 1u);
  if (!outcome.listing.records.empty()) result.record = outcome.listing.records[0];
  EXPECT_EQ(result.record.method, static_cast<std::uint32_t>(method));
  return result;
}

std::string decoded(const packed& member, std::string& reason) {
  const source_ptr source = source_of(member.archive);
  const source_ptr out = decode_lha_member(*source, member.record, 1u << 30, reason);
  if (out == nullptr) return {};
  std::string bytes(static_cast<std::size_t>(out->size()), '\0');
  out->read(0, bytes.data(), bytes.size());
  return bytes;
}

TEST(LhaDecode, AFloppyPackedListsAsTheFloppyItself) {
  temp_dir place;
  place.make_dir("in");
  fat_image floppy(place, "in/DISK1.IMA", 1440, {"-F", "12"});
  floppy.add_file_holding("/EDIT.COM", mixed_bytes().substr(0, 3000), {1993, 6, 20, 16, 45, 10});
  floppy.add_file_holding("/EDIT.EXE", mixed_bytes(), {1993, 6, 21, 8, 0, 0});
  floppy.add_directory("/GAMES");
  floppy.add_file("/GAMES/PONG.COM", 512, {1985, 10, 1, 0, 30, 0});
  floppy.add_file("/GAMES/PONG.EXE", 2048, {1988, 12, 24, 23, 59, 58});
  const program_result plain = run_on(place, "in/DISK1.IMA");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out.find("A:\\GAMES\\PONG.EXE"), std::string::npos);
  for (int method = 5; method <= 7; ++method) {
    for (int level = 0; level <= 2; ++level) {
      const packed member = pack(place, "DISK1.IMA", method, level);
      const std::string archive = "m" + std::to_string(method) + "l" + std::to_string(level);
      const program_result got = run_on(place, archive + ".lzh/DISK1.IMA");
      EXPECT_EQ(got.status, 0) << archive << ": " << got.err;
      EXPECT_EQ(got.out, plain.out) << archive;
    }
  }
}

TEST(LhaDecode, DecodesToTheBytesPacked) {
  temp_dir place;
  place.make_file("in/DATA.BIN", mixed_bytes());
  for (int method = 5; method <= 7; ++method) {
    const packed member = pack(place, "DATA.BIN", method, 2);
    std::string reason;
    EXPECT_EQ(decoded(member, reason), mixed_bytes()) << method << ": " << reason;
    EXPECT_GE(member.record.data_crc16, 0);
  }
}

TEST(LhaDecode, RefusesDamagedData) {
  temp_dir place;
  place.make_file("in/DATA.BIN", mixed_bytes());
  for (int method = 5; method <= 7; ++method) {
    const packed member = pack(place, "DATA.BIN", method, 1);
    const std::size_t start = static_cast<std::size_t>(member.record.data_offset);
    const std::size_t packed_size = static_cast<std::size_t>(member.record.packed_size);
    std::string reason;
    // Cut short: the record still says the data is all there.
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, packed_size / 2, packed_size - 1}) {
      packed cut = member;
      cut.archive.resize(start + keep);
      cut.record.packed_size = keep;
      reason.clear();
      EXPECT_EQ(decoded(cut, reason), "") << method << " keeping " << keep;
      EXPECT_FALSE(reason.empty()) << method << " keeping " << keep;
    }
    // A flipped bit anywhere in the data.
    for (std::size_t at = 0; at < packed_size; at += 251) {
      for (int bit : {0, 5}) {
        packed flipped = member;
        flipped.archive[start + at] = static_cast<char>(flipped.archive[start + at] ^ (1 << bit));
        reason.clear();
        const std::string out = decoded(flipped, reason);
        if (out.empty()) {
          EXPECT_FALSE(reason.empty()) << method << " at " << at;
        } else {
          EXPECT_EQ(out, mixed_bytes()) << method << " at " << at;
        }
      }
    }
    // The header's check of the data, and the size it says the data has.
    packed wrong_crc = member;
    wrong_crc.record.data_crc16 ^= 1;
    reason.clear();
    EXPECT_EQ(decoded(wrong_crc, reason), "");
    EXPECT_EQ(reason, "damaged data: CRC-16 does not match");
    packed longer = member;
    longer.record.size += 1000;
    longer.record.data_crc16 = -1;
    reason.clear();
    EXPECT_EQ(decoded(longer, reason), "");
    EXPECT_FALSE(reason.empty());
    const source_ptr source = source_of(member.archive);
    reason.clear();
    EXPECT_EQ(decode_lha_member(*source, member.record, member.record.size - 1, reason), nullptr);
    EXPECT_EQ(reason, "member too large to decode in memory");
  }
}

}  // namespace
