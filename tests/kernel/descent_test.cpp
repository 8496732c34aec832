// The descent with /S: depth-first order, the separators across directories, the outer search
// resuming after nested scans, and the stack account.
#include <gtest/gtest.h>

#include "tests/memory_machine.h"
#include "tests/run_program.h"

namespace {

// C:\ holds B.COM/B.EXE and the directories A (with A\C below it) and Z.
void add_tree(memory_machine& machine) {
  machine.add_directory("C:\\", {file("B.COM"), directory("A"), file("B.EXE"), directory("Z")});
  machine.add_directory("C:\\A",
                        dots() + std::vector{directory("C"), file("P.COM"), file("P.EXE")});
  machine.add_directory("C:\\A\\C", dots() + std::vector{file("Q.COM"), file("Q.EXE")});
  machine.add_directory("C:\\Z", dots());
}

TEST(Descent, DepthFirstWithOneSeparatorBetweenGroups) {
  memory_machine machine;
  add_tree(machine);
  EXPECT_EQ(after_headings(machine.run({"C:\\", "/S", "/N"}).output, "C:\\"),
            crlf("C:\\B.COM\nC:\\B.EXE\n\n"
                 "C:\\A\\P.COM\nC:\\A\\P.EXE\n\n"
                 "C:\\A\\C\\Q.COM\nC:\\A\\C\\Q.EXE\n\n"));
}

TEST(Descent, ColumnsWidenWithTheDirectoryText) {
  memory_machine machine;
  add_tree(machine);
  std::string output = after_headings(machine.run({"C:\\", "/S"}).output, "C:\\");
  // C:\A is 4 characters (17 columns), C:\A\C is 6 (19 columns).
  EXPECT_NE(output.find("C:\\A\\P.COM" + std::string(7, ' ') + "      100"), std::string::npos);
  EXPECT_NE(output.find("C:\\A\\C\\Q.COM" + std::string(7, ' ') + "      100"), std::string::npos);
}

TEST(Descent, FullModeTicksEveryEntryOfTheDirectorySearch) {
  memory_machine machine;
  machine.add_directory("C:\\", {directory("A")});
  machine.add_directory("C:\\A", dots());
  // The tick for A, the separator before A's scan (the first of the run is always written),
  // then the ticks for "." and "..", which are never entered.
  EXPECT_EQ(after_headings(machine.run({"/S"}).output, ""), "|\b \r\n/\b-\b\b \b");
}

TEST(Descent, NoTwoSeparatorsAcrossEmptyDirectories) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("X.COM"), directory("A"), directory("B")});
  machine.add_directory("C:\\A", dots());
  machine.add_directory("C:\\B", dots() + std::vector{directory("C")});
  machine.add_directory("C:\\B\\C", dots());
  EXPECT_EQ(after_headings(machine.run({"/S"}).output, ""),
            "|\b \r\n"                    // X.COM has no twin; its group's separator
            "/\b-\b\\\b|\b/\b-\b\\\b|\b"  // X.COM A . .. B . .. C
            "/\b-\b"                      // C's . and ..
            "\b \b");
  EXPECT_EQ(after_headings(machine.run({"/S", "/N"}).output, ""), "\r\n");
}

TEST(Descent, WithoutSwitchNoSubdirectoryIsExamined) {
  memory_machine machine;
  add_tree(machine);
  machine.run({"C:\\"});
  for (const std::string& call : machine.log) EXPECT_EQ(call.find("*.*"), std::string::npos);
}

TEST(Descent, HiddenSystemAndOddlyNamedDirectoriesAreEntered) {
  memory_machine machine;
  machine.add_directory("C:\\",
                        {directory("HID", 0x02), directory("SYS", 0x04), directory("SUB.DIR")});
  for (const char* name : {"C:\\HID", "C:\\SYS", "C:\\SUB.DIR"}) {
    machine.add_directory(name, dots() + std::vector{file("T.COM"), file("T.EXE")});
  }
  EXPECT_EQ(after_headings(machine.run({"C:\\", "/S", "/N"}).output, "C:\\"),
            crlf("\nC:\\HID\\T.COM\nC:\\HID\\T.EXE\n\nC:\\SYS\\T.COM\nC:\\SYS\\T.EXE\n\n"
                 "C:\\SUB.DIR\\T.COM\nC:\\SUB.DIR\\T.EXE\n\n"));
}

TEST(Descent, TheAttributeQueryDecidesNotTheSearchRecord) {
  memory_machine machine;
  machine.add_directory("C:\\", {directory("LOST"), directory("KEPT")});
  machine.add_directory("C:\\LOST", dots() + std::vector{file("L.COM"), file("L.EXE")});
  machine.add_directory("C:\\KEPT", dots() + std::vector{file("K.COM"), file("K.EXE")});
  // An entry whose attributes cannot be read is not taken for a directory.
  machine.fail_path("C:\\LOST");
  EXPECT_EQ(after_headings(machine.run({"C:\\", "/S", "/N"}).output, "C:\\"),
            crlf("\nC:\\KEPT\\K.COM\nC:\\KEPT\\K.EXE\n\n"));
}

TEST(Descent, OuterSearchResumesInItsOwnAreaAfterNestedScans) {
  memory_machine machine;
  add_tree(machine);
  machine.run({"C:\\", "/S", "/N"});
  // The root's directory search runs in area #1 and continues there after A's whole subtree.
  std::vector<std::string> root_calls;
  for (const std::string& call : machine.log) {
    if (call.rfind("find_next #1", 0) == 0 || call.rfind("find_first #1", 0) == 0) {
      root_calls.push_back(call);
    }
  }
  EXPECT_EQ(root_calls, (std::vector<std::string>{
                            "find_first #1 C:\\*.COM 06 -> 0", "find_next #1 -> -1",
                            "find_first #1 C:\\*.* 16 -> 0", "find_next #1 -> 0",
                            "find_next #1 -> 0", "find_next #1 -> 0", "find_next #1 -> -1"}));
  EXPECT_EQ(machine.log.back().substr(0, 3), "out");
}

// A chain of single-letter directories below the current directory, each with a pair.
void add_chain(memory_machine& machine, int depth) {
  machine.add_directory("C:\\", {file("P.COM"), file("P.EXE"), directory("A")});
  std::string path = "C:\\A";
  for (int level = 1; level <= depth; ++level, path += "\\A") {
    std::vector<memory_entry> entries = dots() + std::vector{file("P.COM"), file("P.EXE")};
    if (level < depth) entries.push_back(directory("A"));
    machine.add_directory(path, entries);
  }
}

TEST(Descent, StackOverflowStopsWithStatus255AfterWhatTheStreamHeld) {
  for (bool console : {false, true}) {
    memory_machine machine;
    machine.terminal = console;
    add_chain(machine, 60);
    run_result result = machine.run({"/S", "/N"});
    EXPECT_EQ(result.status, 255);
    const std::string message = "*** STACK OVERFLOW ***\r\n";
    ASSERT_GT(result.output.size(), message.size());
    EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
    // Everything before the stop is there, up to a complete group.
    std::string body = after_headings(result.output, "");
    const std::string first_groups = crlf("P.COM\nP.EXE\n\nA\\P.COM\n");
    EXPECT_EQ(body.substr(0, first_groups.size()), first_groups);
    EXPECT_EQ(body.substr(body.size() - message.size() - 4), "\r\n\r\n" + message);
  }
}

TEST(Descent, SmallerStackBudgetOverflowsSooner) {
  memory_machine machine;
  add_chain(machine, 10);
  machine.stack_bytes = 4000;
  run_result result = machine.run({"/S", "/N"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output.find("A\\A\\A\\A\\A\\A\\P.COM"), std::string::npos);
  machine.stack_bytes = 40000;
  EXPECT_EQ(machine.run({"/S", "/N"}).status, 0);
}

}  // namespace
