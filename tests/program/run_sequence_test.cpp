// The run from the title box to the finish: help screen, arguments, wild-card refusal, headings.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/memory_machine.h"
#include "tests/run_program.h"

namespace {

const std::string help_screen =
    "TWINSPOT " TWINSPOT_VERSION
    ": lists the COM/EXE twins that DOS would run in the wrong form.\n"
    "Copyright (c) 2026 The TWINSPOT developers.  Free software under the MIT\n"
    "licence: use, copy, change and share it freely; it comes with no warranty.\n"
    "\n"
    "On Linux, 'twinspot --help' shows the host options: --mount to scan a disk\n"
    "image, CD image or archive as a drive, --json for scripts, and the others.\n"
    "Report faults on the TWINSPOT project's issue tracker.\n"
    "\n"
    "PURPOSE: Generates  a list of files  that exist in both .EXE  and  .COM  form. \n"
    "\n"
    "This  usually occurs when  software is  upgraded from a COM format to  an  EXE \n"
    "format and the old COM  version  is accidentally left on  the system  when the \n"
    "new  EXE  form is  put onto  the  system.  DOS  will always  invoke   the  COM \n"
    "form  before   the  EXE  form  program  so  you should delete  the  older  COM \n"
    "program if required.\n"
    "\n"
    "USAGE:   TWINSPOT [drive/pathspec_to_scan] [/S] [/N]\n"
    "\n"
    "where    'drive/pathspec_to_scan',  '/N' and  '/S' are  optional.    If    the \n"
    "drive/pathspec_to_scan  is omitted, then the logged drive is operated on.  The \n"
    "'/S'   option   allows   scanning   of   all  child    sub-directories   under \n"
    "the   drive/pathspec_to_scan. The '/N' (name-only) option generates a list  of \n"
    "file  names  only, which may be redirected to a file to facilitate  running  a \n"
    "BATCH file against this list of names. Without the '/N' option, the file names \n"
    "are  followed by their respective file sizes and datestamps. For  example,  To \n"
    "scan  your entire D: disk for duplicate files, type: 'C:\\> TWINSPOT D:\\ /S'";

const std::string refusal = "No wild-card characters allowed in the drive/pathspec.\r\n";

// A machine whose C: and D: hold nothing, so that only the run sequence's own texts appear.
run_result run_empty(const std::vector<std::string>& arguments) {
  memory_machine machine;
  machine.add_directory("C:\\", {});
  machine.add_directory("D:\\", {});
  return machine.run(arguments);
}

struct sequence_case {
  std::vector<std::string> arguments;
  std::string after_title;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const sequence_case& c, std::ostream* out) {
  std::string name = c.arguments.empty() ? "none" : "";
  for (const std::string& argument : c.arguments) {
    if (!name.empty()) name += '_';
    for (char ch : argument) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  *out << name;
}

class RunSequence : public ::testing::TestWithParam<sequence_case> {};

TEST_P(RunSequence, WritesExactBytes) {
  run_result result = run_empty(GetParam().arguments);
  EXPECT_EQ(result.output, title_box_bytes() + GetParam().after_title);
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSequence,
    ::testing::Values(sequence_case{{}, crlf(help_screen) + finish_bytes},
                      sequence_case{{"C:\\", "/S", "/N", "/X"}, crlf(help_screen) + finish_bytes},
                      sequence_case{{"C:\\*.*"}, refusal + finish_bytes},
                      sequence_case{{"C:\\*.*", "/N"}, refusal},
                      sequence_case{{"a?b", "/s"}, refusal + finish_bytes},
                      sequence_case{{"/S"}, heading_bytes("") + finish_bytes},
                      sequence_case{{"/X"}, heading_bytes("") + finish_bytes},
                      sequence_case{{"/S", "C:\\"}, heading_bytes("") + finish_bytes},
                      sequence_case{{"d:"}, heading_bytes("D:") + finish_bytes},
                      sequence_case{{"C:\\"}, heading_bytes("C:\\") + finish_bytes},
                      sequence_case{{"c:\\util", "/n", "/s"}, heading_bytes("C:\\UTIL")},
                      sequence_case{{"/N"}, heading_bytes("")},
                      sequence_case{{"/S/N"}, heading_bytes("") + finish_bytes}));

TEST(RunSequence, HeadingShowsTheEmptyPathWithTwoBlanks) {
  EXPECT_NE(run_empty({"/S"}).output.find("on drive  are duplicate"), std::string::npos);
}

TEST(RunSequence, EndsWithTheToneAndStatusZero) {
  memory_machine machine;
  machine.add_directory("C:\\", {});
  machine.run({});
  std::vector<std::string> tone(machine.log.end() - 11, machine.log.end());
  // 1193182 / 1900 = 627 = 0x0273; 200 ms are four 55 ms ticks; the gate's other bits stay.
  EXPECT_EQ(tone,
            (std::vector<std::string>{"out 43 B6", "out 42 73", "out 42 02", "in 61", "out 61 33",
                                      "tick", "tick", "tick", "tick", "in 61", "out 61 30"}));
}

TEST(RunSequence, SwitchesAreReadFromEveryArgumentIncludingTheFirst) {
  memory_machine machine;
  machine.add_directory("C:\\", {file("FOO.COM"), file("FOO.EXE")});
  run_result result = machine.run({"/N", "/S"});
  EXPECT_EQ(result.output, title_box_bytes() + heading_bytes("") + crlf("FOO.COM\nFOO.EXE\n\n"));
}

TEST(RunSequence, ScansTheCurrentDirectoryOfTheNamedDrive) {
  memory_machine machine;
  machine.add_directory("C:\\", {});
  machine.add_directory("D:\\", {file("ROOT.COM"), file("ROOT.EXE"), directory("WORK")});
  machine.add_directory("D:\\WORK", dots() + std::vector{file("CUR.COM"), file("CUR.EXE")});
  machine.set_current("D:\\WORK");
  EXPECT_EQ(machine.run({"D:", "/N"}).output,
            title_box_bytes() + heading_bytes("D:") + crlf("D:CUR.COM\nD:CUR.EXE\n\n"));
  EXPECT_EQ(machine.run({"D:\\", "/N"}).output,
            title_box_bytes() + heading_bytes("D:\\") + crlf("D:\\ROOT.COM\nD:\\ROOT.EXE\n\n"));
}

}  // namespace
