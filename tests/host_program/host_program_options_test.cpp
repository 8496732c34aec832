// The host program's own options: mounts, --help, --version, where they end, and the one-line
// message and status 2 of every bad one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/host_tree.h"

namespace {

struct option_error_case {
  std::vector<std::string> arguments;  // "@" stands for a directory that exists
  std::string message;                 // likewise; without "twinspot: " and the line end
};

bool is_unknown_option(const std::string& message) {
  return message.rfind("unknown option ", 0) == 0;
}

// Names a case by its arguments in test output instead of dumping its bytes. Backslashes, which
// ctest's test discovery takes as escapes, are shown as the other DOS separator.
void print_arguments(const std::vector<std::string>& arguments, std::ostream* out) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) *out << ' ';
    for (char c : arguments[i]) *out << (c == '\\' ? '/' : c);
  }
}

void PrintTo(const option_error_case& c, std::ostream* out) {
  print_arguments(c.arguments, out);
}

std::string substitute(std::string text, const std::string& directory) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
    text.replace(at, 1, directory);
  }
  return text;
}

class HostOptionErrors : public ::testing::TestWithParam<option_error_case> {};

TEST_P(HostOptionErrors, OneLineOnStandardErrorAndStatus2) {
  temp_dir tree;
  tree.make_file("TEXT.IMG", "not a disk image, only text\n");
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(substitute(argument, tree.path()));
  }
  program_result result = run_in(tree.path(), arguments);
  // A misspelt option gets a pointer to the usage text.
  const std::string hint = is_unknown_option(GetParam().message) ? "try 'twinspot --help'\n" : "";
  EXPECT_EQ(result.err, "twinspot: " + substitute(GetParam().message, tree.path()) + "\n" + hint);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOptionErrors,
    ::testing::Values(
        option_error_case{{"--bogus"}, "unknown option --bogus"},
        option_error_case{{"--mount=D=@", "--helpme", "/S"}, "unknown option --helpme"},
        option_error_case{{"--version=2"}, "unknown option --version=2"},
        option_error_case{{"--mount"}, "option --mount needs X=PATH"},
        option_error_case{{"--mount", "D"}, "option --mount needs X=PATH"},
        option_error_case{{"--mount=D="}, "option --mount needs X=PATH"},
        option_error_case{{"--mount", "1=@"}, "bad drive letter in --mount 1=@"},
        option_error_case{{"--mount", "DE=@"}, "bad drive letter in --mount DE=@"},
        option_error_case{{"--mount", "=@"}, "bad drive letter in --mount =@"},
        option_error_case{{"--mount", "D=@/missing"},
                          "cannot mount D: @/missing: No such file or directory"},
        option_error_case{{"--mount", "e=@/TEXT.IMG"},
                          "cannot mount E: @/TEXT.IMG: not a disk image, CD image or archive"},
        option_error_case{{"--mount", "D=/dev/null"},
                          "cannot mount D: /dev/null: not a directory or a disk image"},
        option_error_case{{"--mount", "D=@", "--mount", "E=@/missing", "/S"},
                          "cannot mount E: @/missing: No such file or directory"},
        option_error_case{{"--partition"}, "option --partition needs X=N"},
        option_error_case{{"--partition", "D="}, "option --partition needs X=N"},
        option_error_case{{"--partition", "D=x"}, "bad partition number in --partition D=x"},
        option_error_case{{"--partition=D=0"}, "bad partition number in --partition D=0"},
        option_error_case{{"--partition=D=-1"}, "bad partition number in --partition D=-1"},
        option_error_case{{"--partition", "7=1"}, "bad drive letter in --partition 7=1"},
        option_error_case{{"--partition", "D=2"},
                          "--partition D=2: D: is not a mounted disk image"},
        option_error_case{{"--mount", "D=@", "--partition=d=2"},
                          "--partition D=2: D: is not a mounted disk image"},
        option_error_case{{"--help", "--bogus"}, "unknown option --bogus"},
        // Host options count wherever they stand before a lone "--".
        option_error_case{{"D:\\", "/S", "--mount", "D=@/missing"},
                          "cannot mount D: @/missing: No such file or directory"},
        option_error_case{{"/S", "--nosuch"}, "unknown option --nosuch"},
        option_error_case{{"--charset=latin1"},
                          "bad character set in --charset latin1 (auto, utf-8, cp437 or ascii)"},
        option_error_case{{"--charset"}, "option --charset needs a value"},
        option_error_case{{"--partition", "D=1", "--mount", "D=@"},
                          "--partition D=1: D: is not a mounted disk image"}));

TEST(HostOptions, UnreadableMountedDirectory) {
  temp_dir tree;
  chmod(tree.path().c_str(), 0755);
  std::string locked = tree.make_dir("LOCKED");
  chmod(locked.c_str(), 0);
  program_result result;
  std::string why_not;
  if (!run_unprivileged(tree.path(), {"--mount", "D=" + locked, "D:\\"}, result, why_not)) {
    // Root reads every directory, so only an unprivileged run shows the refusal.
    GTEST_SKIP() << why_not;
  }
  EXPECT_EQ(result.err, "twinspot: cannot mount D: " + locked + ": Permission denied\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 2);
}

TEST(HostOptions, HelpAndVersionWriteOnlyTheirTextAndSucceed) {
  program_result version = run_in("", {"--version"});
  EXPECT_EQ(version.out, "twinspot " TWINSPOT_VERSION "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
  program_result help = run_in("", {"--mount", "D=/nowhere", "--help"});
  EXPECT_EQ(help.out.rfind("Usage: twinspot [HOST OPTION]... [drive/pathspec] [/S] [/N]\n", 0), 0u);
  for (const char* option : {"--mount X=PATH", "--partition X=N", "--help", "--version", "/S"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find('\xC9'), std::string::npos);  // no title box
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  // "-h" is the same wherever it stands before "--"; after it, it is the DOS program's path.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-h"}, {"GAMES", "-h", "/S"}}) {
    program_result short_form = run_in("", arguments);
    EXPECT_EQ(short_form.out, help.out);
    EXPECT_EQ(short_form.status, 0);
  }
  EXPECT_EQ(run_in("", {"--", "-h", "/N"}).err, "twinspot: -H: path not found\n");
}

// The usage text fits a terminal of 80 columns and names every option, every kind of drive and
// every exit status.
TEST(HostOptions, HelpIsCompleteWithin80Columns) {
  program_result help = run_in("", {"--help"});
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  for (const char* part : {"--mount X=PATH",
                           "--partition X=N",
                           "--no-tone",
                           "--charset=",
                           "auto",
                           "utf-8",
                           "cp437",
                           "ascii",
                           "--json",
                           "-h, --help",
                           "--version",
                           "/S",
                           "/N",
                           "host directory",
                           "FAT12/16/32 disk image",
                           "MBR or\n                         GPT",
                           "VHD, VHDX, qcow2, QED, VMDK, VDI, Parallels, CHD, IMD or\nTeledisk",
                           "an Alcohol .mds, a CHD",
                           "CD image",
                           "ZIP, 7z, tar, ARJ, LHA or CAB archive",
                           "gzip, bzip2, xz or zstd stream",
                           "game.zip/DISK1.IMA",
                           "cd.iso/FLOPPY/A.IMG",
                           "outer.zip/INNER/GAME.ZIP/DISK1.IMA",
                           "'A=Game (1990)(Maker)[disk 1 of 2].zip/DISK1.IMA'",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  141 ",
                           "\n  255 "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

struct dos_arguments_case {
  std::vector<std::string> arguments;
  std::string dir_text;
  std::string listing;
  std::string said = "";  // on standard error, which makes the status 1
};

void PrintTo(const dos_arguments_case& c, std::ostream* out) {
  print_arguments(c.arguments, out);
}

class HostOptionsEnd : public ::testing::TestWithParam<dos_arguments_case> {};

TEST_P(HostOptionsEnd, TheRestGoesToTheDosProgram) {
  temp_dir tree;
  tree.make_file("P.COM");
  tree.make_file("P.EXE");
  tree.make_file("SUB/Q.COM");
  tree.make_file("SUB/Q.EXE");
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(substitute(argument, tree.path()));
  }
  program_result result = run_in(tree.path(), arguments);
  EXPECT_EQ(result.out,
            title_box_bytes() + heading_bytes(GetParam().dir_text) + crlf(GetParam().listing));
  EXPECT_EQ(result.err, GetParam().said);
  EXPECT_EQ(result.status, GetParam().said.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOptionsEnd,
    ::testing::Values(
        // Host options count wherever they stand before a lone "--".
        dos_arguments_case{{"/N", "--mount", "D=@/SUB"}, "", "P.COM\nP.EXE\n\n"},
        dos_arguments_case{
            {"D:\\", "/N", "--mount", "D=@/SUB"}, "D:\\", "D:\\Q.COM\nD:\\Q.EXE\n\n"},
        dos_arguments_case{
            {"sub", "--no-tone", "/N", "--charset=cp437"}, "SUB", "SUB\\Q.COM\nSUB\\Q.EXE\n\n"},
        // "--" ends them, so the DOS program gets "--help" as its path, which does not exist.
        dos_arguments_case{
            {"--", "--help", "/N"}, "--HELP", "", "twinspot: --HELP: path not found\n"},
        dos_arguments_case{{"--mount=D=@/SUB", "--", "D:", "/N"}, "D:", "D:Q.COM\nD:Q.EXE\n\n"},
        // Host options never count toward the DOS program's three arguments.
        dos_arguments_case{{"--mount", "D=@", "--mount", "E=@/SUB", "E:\\", "/N", "/X"},
                           "E:\\",
                           "E:\\Q.COM\nE:\\Q.EXE\n\n",
                           "twinspot: /X: unknown switch, ignored (the switches are /S and /N)\n"},
        // A later mount of a letter replaces an earlier one, which is never opened.
        dos_arguments_case{{"--mount", "D=@", "--mount", "d=@/SUB", "D:\\", "/N"},
                           "D:\\",
                           "D:\\Q.COM\nD:\\Q.EXE\n\n"},
        dos_arguments_case{{"--mount", "D=@/missing", "--mount", "D=@/SUB", "D:\\", "/N"},
                           "D:\\",
                           "D:\\Q.COM\nD:\\Q.EXE\n\n"}));

}  // namespace
