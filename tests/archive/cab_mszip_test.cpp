// MSZIP cabinets as gcab -z makes them: a floppy behind other members of the folder lists as
// the floppy itself, a member decodes to its bytes, and cut or damaged blocks are refused with
// a reason.
#include "platform/drives/archive/cab_mszip.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/drives/archive/cab_reader.h"
#include "tests/archive/archive_tools.h"
#include "tests/fat_tools.h"
#include "tests/run_program.h"

namespace {

// The scan of drive A: mounted from `mount`, in full depth and bare names.
program_result run_on(const temp_dir& place, const std::string& mount) {
  return run_mounted(place, mount, {"A:\\", "/S", "/N"});
}

std::string text_bytes() {
  std::string bytes;
  for (int i = 0; i < 9000; ++i) bytes += "row " + std::to_string(i * 7919 % 10007) + "\n";
  return bytes;
}

// The cabinet's record of `name`, its index and the bytes it decodes to, or "" with `reason`.
std::string member_bytes(const std::string& cabinet, const std::string& name, std::string& reason) {
  const source_ptr source = source_of(cabinet);
  archive_listing listing;
  if (read_cab(*source, listing, reason) != archive_read::opened) {
    if (reason.empty()) reason = "not a cabinet";
    return {};
  }
  for (std::uint32_t i = 0; i < listing.records.size(); ++i) {
    if (listing.records[i].name != name) continue;
    const source_ptr out = cab_mszip_member(*source, i, 1u << 30, reason);
    if (out == nullptr) return {};
    std::string bytes(static_cast<std::size_t>(out->size()), '\0');
    out->read(0, bytes.data(), bytes.size());
    return bytes;
  }
  reason = "no such member";
  return {};
}

TEST(CabMszip, AFloppyPackedListsAsTheFloppyItself) {
  temp_dir place;
  place.make_file("in/TEXT.TXT", text_bytes());
  fat_image floppy(place, "in/DISK1.IMA", 1440, {"-F", "12"});
  floppy.add_file_holding("/EDIT.COM", text_bytes().substr(0, 3000), {1993, 6, 20, 16, 45, 10});
  floppy.add_file_holding("/EDIT.EXE", text_bytes(), {1993, 6, 21, 8, 0, 0});
  floppy.add_directory("/GAMES");
  floppy.add_file("/GAMES/PONG.COM", 512, {1985, 10, 1, 0, 30, 0});
  floppy.add_file("/GAMES/PONG.EXE", 2048, {1988, 12, 24, 23, 59, 58});
  run_in_folder(place, "in", {"gcab", "-c", "-z", "../game.cab", "TEXT.TXT", "DISK1.IMA"});
  const program_result plain = run_on(place, "in/DISK1.IMA");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out.find("A:\\GAMES\\PONG.EXE"), std::string::npos);
  const program_result got = run_on(place, "game.cab/DISK1.IMA");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, plain.out);
  const std::string cabinet = file_bytes(place.path() + "/game.cab");
  std::string reason;
  EXPECT_EQ(member_bytes(cabinet, "TEXT.TXT", reason), text_bytes()) << reason;
  EXPECT_EQ(member_bytes(cabinet, "DISK1.IMA", reason), file_bytes(place.path() + "/in/DISK1.IMA"))
      << reason;
}

TEST(CabMszip, RefusesCutAndDamagedBlocks) {
  temp_dir place;
  place.make_file("in/TEXT.TXT", text_bytes());
  place.make_file("in/MORE.TXT", text_bytes().substr(1000));
  run_in_folder(place, "in", {"gcab", "-c", "-z", "../t.cab", "TEXT.TXT", "MORE.TXT"});
  const std::string cabinet = file_bytes(place.path() + "/t.cab");
  std::string reason;
  ASSERT_EQ(member_bytes(cabinet, "MORE.TXT", reason), text_bytes().substr(1000)) << reason;
  for (std::size_t keep = 100; keep < cabinet.size(); keep += 509) {
    reason.clear();
    EXPECT_EQ(member_bytes(cabinet.substr(0, keep), "MORE.TXT", reason), "") << keep;
    EXPECT_FALSE(reason.empty()) << keep;
  }
  // Without the blocks' optional checksums, a change may decode to other bytes; it must
  // never decode past the member or fail without a reason.
  for (std::size_t at = 0; at < cabinet.size(); at += 53) {
    std::string damaged = cabinet;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x24);
    reason.clear();
    const std::string out = member_bytes(damaged, "MORE.TXT", reason);
    if (out.empty()) {
      EXPECT_FALSE(reason.empty()) << at;
    } else {
      EXPECT_LE(out.size(), cabinet.size() * 64) << at;
    }
  }
}

}  // namespace
