// Faults the fuzz targets found, each kept as the smallest case that shows it. The inputs
// themselves stay in fuzz/regressions and are replayed by the fuzz_replay tests.
#include <gtest/gtest.h>

#include "tests/memory_machine.h"
#include "tests/run_program.h"

namespace {

// A damaged volume can hold names that contain separators; a path built from one leads back
// up the tree, and two of them per directory doubled the work with every level.
TEST(FuzzFindings, NamesHoldingSeparatorsAreNeitherListedNorEntered) {
  memory_machine machine;
  machine.add_directory("C:\\", {directory("SUB")});
  machine.add_directory(
      "C:\\SUB", dots() + std::vector<memory_entry>{
                              directory("..\\SUB"), directory("///////."), directory("C:SUB"),
                              file("A\\B.COM"), file("A\\B.EXE"), file("P.COM"), file("P.EXE")});
  run_result result = machine.run({"C:\\", "/S", "/N"});
  EXPECT_EQ(result.output, title_box_bytes() + heading_bytes("C:\\") +
                               crlf("\nC:\\SUB\\P.COM\nC:\\SUB\\P.EXE\n\n"));
  EXPECT_EQ(result.status, 0);
}

// Only the first of several entries of one name can be reached by that name. Every one is
// delivered, as DOS delivers them, but a search for directories leaves out a later entry whose
// name reaches a directory: entering it scanned the first again, and a chain of such
// directories took exponential time.
TEST(FuzzFindings, LaterEntriesOfADirectorysNameAreNotEnteredAgain) {
  memory_machine machine;
  std::string path = "C:\\";
  machine.add_directory(
      path, {directory("A"), directory("A"), file("P.COM"), file("P.EXE"), file("P.COM")});
  for (int level = 1; level <= 40; ++level) {
    path += level == 1 ? "A" : "\\A";
    machine.add_directory(path, dots() + std::vector<memory_entry>{directory("A"), directory("A")});
  }
  run_result result = machine.run({"C:\\", "/S", "/N"});
  EXPECT_EQ(result.output, title_box_bytes() + heading_bytes("C:\\") +
                               crlf("C:\\P.COM\nC:\\P.EXE\nC:\\P.COM\nC:\\P.EXE\n\n"));
  EXPECT_EQ(result.status, 0);
}

// A name holding a wild card made the twin probe a search: "*.COM" was listed with whatever
// EXE file came first.
TEST(FuzzFindings, NamesHoldingWildCardsAreNotListed) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("*.COM"), file("?.COM"), file("FOO.EXE"), file("X.EXE")});
  run_result result = machine.run({"C:\\", "/N"});
  EXPECT_EQ(result.output, title_box_bytes() + heading_bytes("C:\\"));
  EXPECT_EQ(result.status, 0);
}

}  // namespace
