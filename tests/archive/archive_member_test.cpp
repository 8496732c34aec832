// Mount paths that run past a file into its members, and compressed images: a floppy stored in
// ZIP, 7z and tar archives, on a CD, in a ZIP inside a ZIP and in each compression stream lists
// exactly as the floppy itself, and the report names the layers opened on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/archive_tools.h"
#include "tests/fat_tools.h"
#include "tests/run_program.h"

namespace {

void shell(const temp_dir& place, const std::string& command) {
  run_tool(place, {"sh", "-c", "cd '" + place.path() + "' && " + command});
}

// A floppy with pairs in its root and a subdirectory, kept as DISK1.IMA in the folder `z`
// with a README.TXT beside it, as a collection keeps its disks.
void make_floppy(const temp_dir& place) {
  place.make_dir("z");
  fat_image floppy(place, "z/DISK1.IMA", 1440, {"-F", "12"});
  floppy.add_file("/EDIT.COM", 1536, {1993, 6, 20, 16, 45, 10});
  floppy.add_file("/EDIT.EXE", 9216, {1993, 6, 21, 8, 0, 0});
  floppy.add_directory("/GAMES");
  floppy.add_file("/GAMES/PONG.COM", 512, {1985, 10, 1, 0, 30, 0});
  floppy.add_file("/GAMES/PONG.EXE", 2048, {1988, 12, 24, 23, 59, 58});
  place.make_file("z/README.TXT", "a text, no image\n");
}

TEST(ArchiveMembers, AFloppyInsideListsAsTheFloppyItself) {
  temp_dir place;
  make_floppy(place);
  shell(place,
        "cd z && zip -q ../game.zip DISK1.IMA README.TXT && zip -q -0 ../stored.zip DISK1.IMA && "
        "7z a -bd ../game.7z DISK1.IMA >/dev/null && "
        "7z a -bd -ms=on ../solid.7z README.TXT DISK1.IMA >/dev/null && "
        "tar -cf ../game.tar README.TXT DISK1.IMA && tar -cJf ../game.tar.xz DISK1.IMA && "
        "arj a -m0 ../game.arj README.TXT DISK1.IMA >/dev/null && lha aqz ../game.lzh DISK1.IMA && "
        "cd .. && "
        "mkdir -p cd/FLOPPY inner/INNER && cp z/DISK1.IMA cd/FLOPPY/DISK1.IMG && "
        "genisoimage -quiet -o cd.iso cd && cp game.zip inner/INNER/GAME.ZIP && "
        "(cd inner && zip -qr ../outer.zip INNER) && gzip -c z/DISK1.IMA > disk.img.gz && "
        "xz -c z/DISK1.IMA > disk.img.xz && zstd -q -c z/DISK1.IMA > disk.img.zst && "
        "bzip2 -c z/DISK1.IMA > disk.img.bz2 && qemu-img convert -q -f raw -O qcow2 z/DISK1.IMA "
        "disk.qcow2 && xz -c disk.qcow2 > disk.qcow2.xz && rm disk.qcow2");
  const struct {
    const char* mount;
    const char* layers;
  } cases[] = {
      {"game.zip/DISK1.IMA", R"(["zip","fat"])"},
      {"game.zip/disk1.ima", R"(["zip","fat"])"},
      {"stored.zip/DISK1.IMA", R"(["zip","fat"])"},
      {"game.7z/DISK1.IMA", R"(["7z","fat"])"},
      {"solid.7z/DISK1.IMA", R"(["7z","fat"])"},
      {"game.tar/DISK1.IMA", R"(["tar","fat"])"},
      {"game.tar.xz/DISK1.IMA", R"(["xz","tar","fat"])"},
      {"game.arj/DISK1.IMA", R"(["arj","fat"])"},
      {"game.lzh/DISK1.IMA", R"(["lha","fat"])"},
      {"cd.iso/FLOPPY/DISK1.IMG", R"(["cd","fat"])"},
      {"cd.iso/floppy/disk1.img", R"(["cd","fat"])"},
      {"outer.zip/INNER/GAME.ZIP/DISK1.IMA", R"(["zip","zip","fat"])"},
      {"disk.img.gz", R"(["gzip","fat"])"},
      {"disk.img.xz", R"(["xz","fat"])"},
      {"disk.img.zst", R"(["zstd","fat"])"},
      {"disk.img.bz2", R"(["bzip2","fat"])"},
      {"disk.qcow2.xz", R"(["xz","qcow2","fat"])"},
  };
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"A:\\", "/S"}, {"A:\\GAMES", "/N"}}) {
    const program_result floppy = run_mounted(place, "z/DISK1.IMA", arguments);
    ASSERT_EQ(floppy.status, 0) << floppy.err;
    for (const auto& one : cases) {
      const program_result got = run_mounted(place, one.mount, arguments);
      EXPECT_EQ(got.status, 0) << one.mount << ": " << got.err;
      EXPECT_EQ(got.out, floppy.out) << one.mount;
    }
  }
  for (const auto& one : cases) {
    const program_result got = run_mounted(place, one.mount, {"--json", "A:\\", "/S"});
    const std::string location =
        std::string(R"("image":")") + one.mount + R"(","kind":"fat","layers":)" + one.layers + ",";
    EXPECT_NE(got.out.find(location), std::string::npos) << one.mount << "\n" << got.out;
  }
}

TEST(ArchiveMembers, ImagesNamedInsideAMemberAreItsSiblings) {
  temp_dir place;
  make_floppy(place);
  // The backing file exists only in the archive: the host folder of the archive has none.
  shell(place,
        "cd z && qemu-img create -q -f qcow2 -b DISK1.IMA -F raw CHILD.QC2 && "
        "mkdir ../far && zip -q ../far/set.zip CHILD.QC2 DISK1.IMA");
  const program_result floppy = run_mounted(place, "z/DISK1.IMA", {"A:\\", "/S"});
  const program_result got = run_mounted(place, "far/set.zip/child.qc2", {"A:\\", "/S"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, floppy.out);
  // A cue sheet's data file, likewise, in a folder of the archive.
  place.make_file("disc/GAME.COM", "c");
  place.make_file("disc/GAME.EXE", "ee");
  place.make_file("cue/GAME.CUE",
                  "FILE \"DATA/GAME.ISO\" BINARY\n  TRACK 01 MODE1/2048\n"
                  "    INDEX 01 00:00:00\n");
  shell(place,
        "mkdir cue/DATA && genisoimage -quiet -o cue/DATA/GAME.ISO disc && "
        "(cd cue && zip -qr ../far/disc.zip GAME.CUE DATA)");
  const program_result disc = run_mounted(place, "cue/DATA/GAME.ISO", {"A:\\", "/S"});
  const program_result cued = run_mounted(place, "far/disc.zip/game.cue", {"A:\\", "/S"});
  EXPECT_EQ(cued.status, 0) << cued.err;
  EXPECT_NE(disc.out.find("A:\\GAME.COM"), std::string::npos);
  EXPECT_EQ(cued.out, disc.out);
}

TEST(ArchiveMembers, RefusesWhatIsNotThereOrCannotBeRead) {
  temp_dir place;
  make_floppy(place);
  shell(place,
        "cd z && zip -q ../game.zip DISK1.IMA README.TXT && zip -q -P secret ../locked.zip "
        "DISK1.IMA && 7z a -bd -psecret -mhe=on ../hidden.7z DISK1.IMA >/dev/null && "
        "7z a -bd -psecret ../locked.7z DISK1.IMA >/dev/null && xz -c DISK1.IMA > ../disk.xz && "
        "arj a ../packed.arj DISK1.IMA >/dev/null && gcab -c ../blocks.cab DISK1.IMA && "
        "cd .. && head -c -24 disk.xz > cut.img.xz && cp z/DISK1.IMA l1 && zip -q L1.ZIP l1 && "
        "for n in 2 3 4 5; do zip -q L$n.ZIP L$((n - 1)).ZIP; done");
  const struct {
    const char* mount;
    const char* reason;
  } cases[] = {
      {"game.zip/NOPE.IMA", "NOPE.IMA: no such member"},
      // A typed name of many accented letters: more characters than any DOS name holds.
      {"game.zip/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9.IMA",
       "no such member"},
      {"game.zip/README.TXT", "README.TXT: not a disk image, CD image or archive"},
      {"game.zip/README.TXT/X", "README.TXT: not a disk image, CD image or archive"},
      {"z/DISK1.IMA/X", "X: no such member"},
      {"locked.zip/DISK1.IMA", "DISK1.IMA: encrypted member"},
      {"hidden.7z/DISK1.IMA", "encrypted archive"},
      {"locked.7z/DISK1.IMA", "DISK1.IMA: encrypted archive"},
      {"cut.img.xz", "xz stream ends early"},
      {"packed.arj/DISK1.IMA", "DISK1.IMA: member not stored whole in one place"},
      {"blocks.cab/DISK1.IMA", "DISK1.IMA: member not stored whole in one place"},
      {"L5.ZIP/L4.ZIP/L3.ZIP/L2.ZIP/L1.ZIP/l1", "members nested too deep"},
  };
  for (const auto& one : cases) {
    const program_result got = run_mounted(place, one.mount, {"A:\\", "/S"});
    EXPECT_EQ(got.status, 2) << one.mount;
    EXPECT_EQ(got.out, "") << one.mount;
    EXPECT_NE(got.err.find(one.reason), std::string::npos) << one.mount << ": " << got.err;
  }
  const program_result deepest =
      run_mounted(place, "L4.ZIP/L3.ZIP/L2.ZIP/L1.ZIP/l1", {"A:\\", "/S"});
  EXPECT_EQ(deepest.status, 0) << deepest.err;
}

}  // namespace
