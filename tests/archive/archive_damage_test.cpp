// Damaged archives of every format: cut short at every length, a byte flipped anywhere, and
// chosen damage with the reason it must give; garbage and empty sources. A reader ends its
// listing or refuses, and never points a record outside the bytes it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "platform/drives/archive/arj_reader.h"
#include "platform/drives/archive/cab_reader.h"
#include "platform/drives/archive/lha_reader.h"
#include "tests/archive/archive_tools.h"

namespace {

struct made_archive {
  std::string kind;
  archive_reader reader;
  std::string bytes;
};

std::vector<made_archive> made_archives(const temp_dir& place) {
  make_tree(place, "tree", dos_tree());
  std::vector<made_archive> made;
  run_in_folder(place, "tree", {"arj", "a", "-r", "-a1", "-m0", "-y", "../made.arj", "*"});
  made.push_back({"arj", read_arj, file_bytes(place.path() + "/made.arj")});
  for (int level = 0; level <= 2; ++level) {
    const std::string name = "../made" + std::to_string(level) + ".lzh";
    run_in_folder(place, "tree",
                  {"jlha", "a" + std::to_string(level) + "z", name, "A.COM", "GAMES"});
    made.push_back(
        {"lha" + std::to_string(level), read_lha, file_bytes(place.path() + "/tree/" + name)});
  }
  run_in_folder(place, "tree",
                {"gcab", "-c", "../made.cab", "A.COM", "GAMES/KEEN.EXE", "GAMES/SUB/R.TXT"});
  made.push_back({"cab", read_cab, file_bytes(place.path() + "/made.cab")});
  return made;
}

// What every outcome must be, whatever the input: a refusal says why, and every record of a
// listing has a name and its stored bytes inside the input.
void expect_sound(const read_outcome& outcome, std::size_t size, const std::string& context) {
  if (outcome.result == archive_read::failed) {
    EXPECT_FALSE(outcome.reason.empty()) << context;
    EXPECT_TRUE(outcome.listing.records.empty()) << context;
  }
  for (const archive_record& record : outcome.listing.records) {
    EXPECT_FALSE(record.name.empty()) << context;
    EXPECT_LE(record.data_offset, size) << context;
    EXPECT_LE(record.packed_size, size - std::min<std::uint64_t>(record.data_offset, size))
        << context;
  }
}

TEST(ArchiveDamage, EveryTruncationEndsEarlyOrRefuses) {
  temp_dir place;
  for (const made_archive& archive : made_archives(place)) {
    read_outcome full = read_with(archive.reader, archive.bytes);
    ASSERT_EQ(full.result, archive_read::opened) << archive.kind << " " << full.reason;
    ASSERT_EQ(full.listing.damage, nullptr) << archive.kind;
    for (std::size_t cut = 0; cut < archive.bytes.size(); ++cut) {
      const std::string context = archive.kind + " cut at " + std::to_string(cut);
      read_outcome outcome = read_with(archive.reader, archive.bytes.substr(0, cut));
      expect_sound(outcome, cut, context);
      if (outcome.result != archive_read::opened) continue;
      const auto& records = outcome.listing.records;
      ASSERT_LE(records.size(), full.listing.records.size()) << context;
      for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, full.listing.records[i].name) << context;
        EXPECT_EQ(records[i].size, full.listing.records[i].size) << context;
      }
    }
  }
}

TEST(ArchiveDamage, EveryFlippedByteStaysInBounds) {
  temp_dir place;
  for (const made_archive& archive : made_archives(place)) {
    for (std::size_t at = 0; at < archive.bytes.size(); ++at) {
      std::string bytes = archive.bytes;
      bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
      expect_sound(read_with(archive.reader, bytes), bytes.size(),
                   archive.kind + " flipped at " + std::to_string(at));
    }
  }
}

// How many records a listing ended at `offset` of the undamaged `bytes` still holds: for ARJ
// and LHA those whose data begins before it, for CAB (whose data follows every entry) those
// whose stored name does.
std::size_t listed_before(const std::string& kind, const std::string& bytes,
                          const archive_listing& full, std::size_t offset) {
  std::size_t count = 0;
  for (const archive_record& record : full.records) {
    std::size_t starts = record.data_offset;
    if (kind == "cab") {
      std::string stored = record.name;
      for (char& byte : stored) byte = byte == '/' ? '\\' : byte;
      starts = bytes.find(stored + '\0');
    }
    if (starts < offset) ++count;
  }
  return count;
}

struct damage_case {
  std::string kind;
  std::string description;
  // Damages the bytes; returns the offset from which nothing is listed.
  std::size_t (*damage)(std::string& bytes);
  archive_read result;
  std::string reason;
};

std::size_t keen_at(const std::string& bytes) {
  return bytes.find("KEEN.EXE");
}

std::size_t cut_early(std::string& bytes) {
  bytes.resize(10);
  return 0;
}

std::size_t flip_first_name(std::string& bytes) {
  bytes[bytes.find("A.COM")] ^= 0x01;
  return 0;
}

std::size_t flip_keen_name(std::string& bytes) {
  const std::size_t at = keen_at(bytes);
  bytes[at] ^= 0x01;
  return at;
}

std::size_t cut_keen_data(std::string& bytes) {
  const std::size_t data = bytes.find(std::string(1000, tree_content(dos_tree()[2])[0]));
  bytes.resize(data + 500);
  return keen_at(bytes);
}

std::size_t cut_last_bytes(std::string& bytes) {
  bytes.resize(bytes.size() - 2);
  return bytes.size();
}

std::size_t raise_keen_level(std::string& bytes) {
  const std::size_t header = bytes.rfind("-lh", keen_at(bytes)) - 2;
  bytes[header + 20] = 3;
  return keen_at(bytes);
}

std::size_t cut_cab_folders(std::string& bytes) {
  bytes.resize(40);
  return 0;
}

std::size_t cut_second_entry(std::string& bytes) {
  const std::size_t entry = bytes.find("GAMES\\KEEN") - 16;
  bytes.resize(entry + 19);
  return entry;
}

std::size_t second_entry_folder(std::string& bytes, int low, int high) {
  const std::size_t entry = bytes.find("GAMES\\KEEN") - 16;
  bytes[entry + 8] = static_cast<char>(low);
  bytes[entry + 9] = static_cast<char>(high);
  return entry;
}

std::size_t no_folders(std::string& bytes) {
  bytes[26] = bytes[27] = 0;
  return 0;
}

std::size_t missing_folder(std::string& bytes) {
  return second_entry_folder(bytes, 5, 0);
}

std::size_t next_cabinet_folder(std::string& bytes) {
  return second_entry_folder(bytes, 0xFE, 0xFF);
}

std::vector<damage_case> damage_cases() {
  const archive_read opened = archive_read::opened, failed = archive_read::failed;
  std::vector<damage_case> cases = {
      {"arj", "main header cut", cut_early, failed, "archive truncated"},
      {"arj", "member header flipped", flip_keen_name, opened, "header checksum wrong"},
      {"arj", "member data cut", cut_keen_data, opened, "archive truncated"},
      {"arj", "end mark cut", cut_last_bytes, opened, "archive truncated"},
      {"cab", "header cut", cut_early, failed, "archive truncated"},
      {"cab", "folders cut", cut_cab_folders, failed, "archive truncated"},
      {"cab", "second entry cut", cut_second_entry, opened, "archive truncated"},
      {"cab", "entry of a missing folder", missing_folder, opened, "header damaged"},
      {"cab", "no folders at all", no_folders, opened, "header damaged"},
      {"cab", "entry continued in the next cabinet", next_cabinet_folder, failed,
       "multi-volume archives are not supported"},
  };
  for (const char* level : {"lha0", "lha1", "lha2"}) {
    cases.push_back({level, "first header cut", cut_early, failed, "archive truncated"});
    cases.push_back(
        {level, "first header flipped", flip_first_name, failed, "header checksum wrong"});
    cases.push_back(
        {level, "member header flipped", flip_keen_name, opened, "header checksum wrong"});
    cases.push_back({level, "member data cut", cut_keen_data, opened, "archive truncated"});
    cases.push_back(
        {level, "level 3 header", raise_keen_level, opened, "unsupported header level"});
  }
  return cases;
}

TEST(ArchiveDamage, ChosenDamageGivesItsReason) {
  temp_dir place;
  const std::vector<made_archive> made = made_archives(place);
  for (const damage_case& one : damage_cases()) {
    auto archive = std::find_if(made.begin(), made.end(),
                                [&](const made_archive& a) { return a.kind == one.kind; });
    ASSERT_NE(archive, made.end());
    std::string bytes = archive->bytes;
    const std::size_t listed_until = one.damage(bytes);
    const std::string context = one.kind + ": " + one.description;
    read_outcome outcome = read_with(archive->reader, bytes);
    expect_sound(outcome, bytes.size(), context);
    ASSERT_EQ(outcome.result, one.result) << context << " " << outcome.reason;
    if (one.result == archive_read::failed) {
      EXPECT_EQ(outcome.reason, one.reason) << context;
      continue;
    }
    ASSERT_NE(outcome.listing.damage, nullptr) << context;
    EXPECT_EQ(std::string(outcome.listing.damage), one.reason) << context;
    read_outcome full = read_with(archive->reader, archive->bytes);
    EXPECT_EQ(outcome.listing.records.size(),
              listed_before(one.kind, archive->bytes, full.listing, listed_until))
        << context;
  }
}

TEST(ArchiveDamage, GarbageAndEmptySources) {
  const archive_reader readers[] = {read_arj, read_lha, read_cab};
  for (archive_reader reader : readers) {
    EXPECT_EQ(read_with(reader, "").result, archive_read::not_this_kind);
  }
  std::mt19937 random(1);
  std::string noise(64 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  const std::string starts[] = {"", "MZ", std::string("\x60\xEA\x40\x00\x30", 5),
                                std::string("\x30\x00-lh0-", 7), std::string("MSCF\0\0\0\0", 8)};
  for (const std::string& start : starts) {
    for (std::size_t length : {start.size(), std::size_t{40}, noise.size()}) {
      std::string bytes = (start + noise).substr(0, std::max(length, start.size()));
      for (archive_reader reader : readers)
        expect_sound(read_with(reader, bytes), bytes.size(), "garbage");
    }
  }
}

}  // namespace

namespace {

// A cabinet whose folders all claim the same long run of stored blocks, one file in each: the
// blocks are walked within what the cabinet's bytes hold, not once per folder.
TEST(ArchiveDamage, CabinetFoldersSharingBlocksStayQuick) {
  const std::size_t folders = 20000, blocks = 65535;
  const std::size_t files_at = 36 + folders * 8;
  std::string entries;
  for (std::size_t i = 0; i < folders; ++i) {
    append_le(entries, 1, 4);                   // size
    append_le(entries, 0, 4);                   // offset in its folder
    append_le(entries, i, 2);                   // folder
    append_le(entries, 0x1CA6, 2);              // date
    append_le(entries, 0x6AE5, 2);              // time
    append_le(entries, 0x20, 2);                // attributes
    entries += "F" + std::to_string(i) + '\0';  // name
  }
  const std::size_t blocks_at = files_at + entries.size();
  std::string cabinet = "MSCF";
  append_le(cabinet, 0, 4);
  append_le(cabinet, 0, 4);  // cabinet size, not needed to list it
  append_le(cabinet, 0, 4);
  append_le(cabinet, files_at, 4);
  append_le(cabinet, 0, 4);
  cabinet += "\x03\x01";
  append_le(cabinet, folders, 2);
  append_le(cabinet, folders, 2);
  append_le(cabinet, 0, 6);  // flags, set, index
  for (std::size_t i = 0; i < folders; ++i) {
    append_le(cabinet, blocks_at, 4);
    append_le(cabinet, blocks, 2);
    append_le(cabinet, 0, 2);  // stored
  }
  cabinet += entries;
  for (std::size_t i = 0; i < blocks; ++i) cabinet += std::string("\0\0\0\0\x01\0\x01\0x", 9);
  const auto start = std::chrono::steady_clock::now();
  read_outcome outcome = read_with(read_cab, cabinet);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(outcome.result, archive_read::opened) << outcome.reason;
  EXPECT_EQ(outcome.listing.records.size(), folders);
  expect_sound(outcome, cabinet.size(), "shared blocks");
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
