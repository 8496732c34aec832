// The DOS program run in-process over archives mounted as A:, its output checked byte for byte.
#include <gtest/gtest.h>

#include "tests/fat_tools.h"
#include "tests/zip/zip_archives.h"

namespace {

const std::string prefix = title_box_bytes() + heading_bytes("A:\\");

// The twins of dos_host_script's tree: the root's in its order (the UTF-8 and the code page
// 437 name of "é" meet as one pair, upper-cased to "É"), then GAMES and the hidden IMP.
const std::string dos_host_twins = crlf(
    "A:\\LOWER.COM\nA:\\LOWER.EXE\nA:\\DUP.COM\nA:\\DUP.EXE\nA:\\\x90.COM\nA:\\\x90.EXE\n\n"
    "A:\\GAMES\\TETRIS.COM\nA:\\GAMES\\TETRIS.EXE\n\n"
    "A:\\IMP\\PONG.COM\nA:\\IMP\\PONG.EXE\n\n");

TEST(ArchiveRun, ListsTheTwinsOfTheExtractedTree) {
  temp_dir place;
  const std::string path = python_archive(place, "dos.zip", dos_host_script);
  for (unsigned threads : {0u, 4u}) {
    run_outcome outcome = run_on_archive(path, {"A:\\", "/S", "/N"}, threads);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, prefix + dos_host_twins) << threads << " threads";
  }
}

TEST(ArchiveRun, ASubdirectoryAsThePath) {
  temp_dir place;
  const std::string path = python_archive(place, "dos.zip", dos_host_script);
  run_outcome outcome = run_on_archive(path, {"A:\\imp", "/N"});
  EXPECT_EQ(outcome.output, title_box_bytes() + heading_bytes("A:\\IMP") +
                                crlf("A:\\IMP\\PONG.COM\nA:\\IMP\\PONG.EXE\n\n"));
}

TEST(ArchiveRun, FullListingShowsZip64SizesAndTheStoredWords) {
  temp_dir place;
  const std::string path = python_archive(place, "big.zip", R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "BIG.COM", b"c", attr=0x20, when=(2001, 12, 31, 0, 5, 0))
    zf.filelist[-1].file_size = 5 * 2**30 + 7
    member(zf, "README.TXT", b"r", attr=0x20)
    member(zf, "BIG.EXE", b"e", attr=0x22)
    zf.filelist[-1].file_size = 2**32
)");
  run_outcome outcome = run_on_archive(path, {"A:\\"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output,
            prefix + "|\b" + listed_row("A:\\BIG.COM", 16, "5368709127", "12-31-101", " 0:05 am") +
                listed_row("A:\\BIG.EXE", 16, "4294967296", " 5-06-94", " 1:23 pm") + " \r\n" +
                finish_bytes);
}

TEST(ArchiveRun, InfoZipTreeWithAndWithoutDirectoryEntries) {
  temp_dir place;
  place.make_file("t/EDIT.COM", "c");
  place.make_file("t/EDIT.EXE", "e");
  place.make_file("t/GAMES/OLD/PONG.COM", "c");
  place.make_file("t/GAMES/OLD/PONG.EXE", "e");
  place.make_file("t/GAMES/CHESS.EXE", "e");
  for (const char* option : {"-r", "-rD"}) {
    info_zip(place, "t", {option, std::string("../tree") + option + ".zip", "."});
    run_outcome outcome =
        run_on_archive(place.path() + "/tree" + option + ".zip", {"A:\\", "/S", "/N"});
    EXPECT_EQ(outcome.output,
              prefix + crlf("A:\\EDIT.COM\nA:\\EDIT.EXE\n\n"
                            "A:\\GAMES\\OLD\\PONG.COM\nA:\\GAMES\\OLD\\PONG.EXE\n\n"))
        << option;
  }
}

TEST(ArchiveRun, ADamagedDirectoryListsWhatWasRead) {
  temp_dir place;
  std::string bytes = read_bytes(python_archive(place, "dos.zip", dos_host_script));
  const std::size_t end = last_signature(bytes, std::string("PK\x05\x06", 4));
  // The directory claims 40 entries more than it holds.
  put_le(bytes, end + 8, 2, get_le(bytes, end + 8, 2) + 40);
  put_le(bytes, end + 10, 2, get_le(bytes, end + 10, 2) + 40);
  run_outcome outcome = run_on_archive(place.make_file("damaged.zip", bytes), {"A:\\", "/S", "/N"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, prefix + dos_host_twins);
}

}  // namespace
