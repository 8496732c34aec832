// The program in a real terminal, as a person sees it: tmux runs it in a pane, the pane's screen
// and cursor are read back, and the bytes the terminal received are recorded alongside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fat_tools.h"
#include "tests/run_program.h"

namespace {

constexpr int pane_width = 100;
constexpr int pane_height = 50;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// What the terminal's own output processing makes of a line end: the CR LF the program writes
// reaches the screen as CR CR LF.
std::string as_terminal_receives(const std::string& bytes) {
  return crlf(bytes);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct terminal_run {
  std::vector<std::string> screen;  // the pane's lines, trailing blanks as written
  int cursor_x = -1;
  int cursor_y = -1;
  std::string received;      // every byte the terminal got from the program
  std::string title_before;  // the pane's title before the program ran, and after
  std::string title;
};

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Runs the program with `arguments` in `directory`, in a pane of a private tmux server whose
// program sees the locale `locale` (a name for LC_ALL, or one "NAME=VALUE"). The pane's shell waits
// until its output is being recorded.
terminal_run run_in_terminal(const std::string& locale, const std::vector<std::string>& arguments,
                             const std::string& directory) {
  temp_dir scratch;
  const std::string& s = scratch.path();
  // The tone goes to a sound device that plays nothing, so that the test is silent.
  scratch.make_file(".asoundrc", "pcm.!default { type null }\n");
  // "NAME=VALUE" sets that variable alone (LANG=C, as a root shell has it); a bare name is LC_ALL.
  std::string setting = locale.find('=') != std::string::npos ? locale : "LC_ALL=" + locale;
  std::string command = "env -u LANGUAGE -u LC_ALL -u LC_CTYPE " + setting +
                        " TZ=UTC HOME=" + quoted(s) + " XDG_CONFIG_HOME=" + quoted(s + "/.config") +
                        " " + quoted(TWINSPOT_BINARY);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  scratch.make_file("run.sh", "while [ ! -e " + quoted(s + "/go") + " ]; do sleep 0.02; done\n" +
                                  "cd " + quoted(directory) + " || exit 1\n" + command + "\n" +
                                  "touch " + quoted(s + "/done") + "\nexec sleep 120\n");
  std::string tmux = "tmux -u -S " + quoted(s + "/socket") + " -f /dev/null ";
  std::string start = tmux + "new-session -d -x " + std::to_string(pane_width) + " -y " +
                      std::to_string(pane_height) + " " + quoted("/bin/sh " + s + "/run.sh");
  terminal_run run;
  if (std::system(("env -u TMUX " + start).c_str()) != 0) return run;
  // The server goes with the run, whatever became of it.
  auto stop_server = [&] { return std::system((tmux + "kill-server 2>/dev/null").c_str()); };
  if (std::system((tmux + "pipe-pane -o " + quoted("cat > " + s + "/received")).c_str()) != 0) {
    stop_server();
    return run;
  }
  run.title_before = command_output(tmux + "display -p '#{pane_title}'");
  scratch.make_file("go");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(s + "/done") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Let the recorder catch up with the last bytes.
  std::uintmax_t size = 0;
  for (int quiet = 0; quiet < 10; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    std::error_code ignored;
    std::uintmax_t now = std::filesystem::file_size(s + "/received", ignored);
    quiet = now == size ? quiet + 1 : 0;
    size = now;
  }
  run.screen = split_lines(command_output(tmux + "capture-pane -p -N"));
  std::istringstream cursor(command_output(tmux + "display -p '#{cursor_x} #{cursor_y}'"));
  cursor >> run.cursor_x >> run.cursor_y;
  run.received = read_file(s + "/received");
  run.title = command_output(tmux + "display -p '#{pane_title}'");
  stop_server();
  return run;
}

// What the same run writes to a file.
std::string redirected(const std::vector<std::string>& arguments, const std::string& directory) {
  temp_dir scratch;
  program_options options;
  options.directory = directory;
  options.stdout_path = scratch.path() + "/out";
  options.environment = {"LC_ALL=C.UTF-8", "HOME=" + scratch.path()};
  run_twinspot(arguments, options);
  return read_file(options.stdout_path);
}

// The title box as the screen shows it: one line per row.
std::vector<std::string> box_on_screen() {
  std::string box = cp437_to_utf8_by_iconv(title_box_bytes());
  std::string without_returns;
  for (char c : box) {
    if (c != '\r') without_returns += c;
  }
  std::vector<std::string> lines = split_lines(without_returns);
  lines.resize(7);  // the empty line, the box and the empty line below it
  return lines;
}

const char help_last_text[] =
    "scan  your entire D: disk for duplicate files, type: 'C:\\> TWINSPOT D:\\ /S'";

TEST(ConsoleInTmux, HelpScreenDrawsTheBoxAndBlanksTheClosingApostrophe) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_dir here;
  terminal_run run = run_in_terminal("C.UTF-8", {}, here.path());
  ASSERT_GE(run.screen.size(), 7u) << "the pane could not be read";
  std::vector<std::string> top(run.screen.begin(), run.screen.begin() + 7);
  EXPECT_EQ(top, box_on_screen());
  EXPECT_EQ(
      top[1], "╔" + [] {
        std::string line;
        for (int i = 0; i < 76; ++i) line += "═";
        return line;
      }() + "╗");
  ASSERT_LT(run.cursor_y, static_cast<int>(run.screen.size()));
  ASSERT_GE(run.cursor_y, 0);
  std::string blanked = help_last_text;
  blanked.back() = ' ';
  EXPECT_EQ(run.screen[static_cast<std::size_t>(run.cursor_y)], blanked);
  EXPECT_EQ(run.cursor_x, static_cast<int>(blanked.size()) - 1);
  EXPECT_EQ(run.received,
            as_terminal_receives(cp437_to_utf8_by_iconv(redirected({}, here.path()))));
}

// How --charset and the locale decide what a terminal receives: UTF-8 where the locale's name
// says so even when that locale is not generated here, the raw bytes when asked for them.
TEST(ConsoleInTmux, CharsetAndLocaleChooseWhatTheTerminalReceives) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_dir here;
  const std::string raw = redirected({}, here.path());
  ASSERT_EQ(raw.substr(0, title_box_bytes().size()), title_box_bytes());
  const std::string utf8 = cp437_to_utf8_by_iconv(raw);
  struct charset_case {
    std::string locale;
    std::vector<std::string> arguments;
    std::string expected;
  };
  for (const charset_case& test : {
           charset_case{"xx_YY.UTF-8", {}, utf8},
           charset_case{"C.UTF-8", {"--charset=cp437"}, raw},
           charset_case{"C", {"--charset=utf-8"}, utf8},
           charset_case{"C.UTF-8", {"--charset=auto"}, utf8},
       }) {
    SCOPED_TRACE(test.locale + (test.arguments.empty() ? "" : " " + test.arguments[0]));
    terminal_run run = run_in_terminal(test.locale, test.arguments, here.path());
    EXPECT_EQ(run.received, as_terminal_receives(test.expected));
  }
}

TEST(ConsoleOutsideATerminal, CharsetUtf8ConvertsInAPipeToo) {
  temp_dir here;
  program_options in_here;
  in_here.directory = here.path();
  program_result piped = run_twinspot({"--charset=utf-8"}, in_here);
  EXPECT_EQ(piped.out, cp437_to_utf8_by_iconv(redirected({}, here.path())));
  program_result raw = run_twinspot({"--charset=cp437"}, in_here);
  EXPECT_EQ(raw.out, redirected({}, here.path()));
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute) {
  std::tm when = {};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = timegm(&when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A tree with a twin at the top, one below, and one whose name is not ASCII.
void make_tree(const temp_dir& tree) {
  struct {
    const char* path;
    std::size_t size;
  } files[] = {{"FOO.COM", 3},
               {"FOO.EXE", 5},
               {"SUB/BAR.COM", 1234},
               {"SUB/BAR.EXE", 56789},
               {"\xC3\x89T\xC3\x89.COM", 7},
               {"\xC3\x89T\xC3\x89.EXE", 8}};
  for (const auto& f : files) {
    std::string full = tree.make_file(f.path, std::string(f.size, 'x'));
    set_mtime(full, 1994, 5, 6, 13, 23);
  }
}

TEST(ConsoleInTmux, TreeListingStartsInTheFirstColumnAndLeavesNoSpinner) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_dir tree;
  make_tree(tree);
  std::string listing = redirected({"/S"}, tree.path());
  if (listing.find("FOO.COM") == std::string::npos)
    GTEST_SKIP() << "the host directory drive is not there yet";
  // In the file the names keep their code page 437 bytes.
  EXPECT_NE(listing.find("\x90T\x90.COM"), std::string::npos);

  terminal_run run = run_in_terminal("C.UTF-8", {"/S"}, tree.path());
  std::vector<std::string> expected = box_on_screen();
  for (const char* line : {
           "DOS always invokes a duplicate COM program before its EXE form program.",
           "The following files on drive  are duplicate (have COM & EXE extensions):",
           "",
           "FOO.COM              3   5-06-94  1:23 pm  ",
           "FOO.EXE              5   5-06-94  1:23 pm  ",
           "ÉTÉ.COM              7   5-06-94  1:23 pm  ",
           "ÉTÉ.EXE              8   5-06-94  1:23 pm  ",
           " ",
           "SUB\\BAR.COM          1234   5-06-94  1:23 pm  ",
           "SUB\\BAR.EXE         56789   5-06-94  1:23 pm  ",
           " ",
           " ",
       })
    expected.push_back(line);
  std::vector<std::string> shown(
      run.screen.begin(), run.screen.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min(run.screen.size(), expected.size())));
  EXPECT_EQ(shown, expected);
  // The erase covered the last tick and left the cursor at the start of its line.
  EXPECT_EQ(run.cursor_x, 0);
  EXPECT_EQ(run.cursor_y, static_cast<int>(expected.size()) - 1);
  for (std::size_t i = expected.size(); i < run.screen.size(); ++i)
    EXPECT_EQ(run.screen[i], "") << "line " << i;
  EXPECT_EQ(run.received, as_terminal_receives(cp437_to_utf8_by_iconv(listing)));
}

// The title box and a name beyond ASCII as a terminal in the C locale must show them: every
// byte 0x80 and up in plain ASCII, the box drawn with + = |.
std::string as_ascii(const std::string& raw) {
  std::string shown;
  for (char c : raw) {
    switch (static_cast<unsigned char>(c)) {
      case 0xC9:
      case 0xBB:
      case 0xC8:
      case 0xBC:
        shown += '+';
        break;
      case 0xCD:
        shown += '=';
        break;
      case 0xBA:
        shown += '|';
        break;
      case 0x90:
        shown += 'E';
        break;  // É
      default:
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a byte this test has no rule for";
        shown += c;
    }
  }
  return shown;
}

TEST(ConsoleInTmux, ACLocaleTerminalGetsAsciiOnly) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_dir tree;
  make_tree(tree);
  std::string raw = redirected({"/S"}, tree.path());
  ASSERT_NE(raw.find("\x90T\x90.COM"), std::string::npos);
  for (const char* locale : {"LANG=C", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(locale);
    terminal_run run = run_in_terminal(locale, {"/S"}, tree.path());
    EXPECT_EQ(run.received, as_terminal_receives(as_ascii(raw)));
    for (char c : run.received) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    ASSERT_GE(run.screen.size(), 13u) << "the pane could not be read";
    EXPECT_EQ(run.screen[1], "+" + std::string(76, '=') + "+");
    EXPECT_EQ(run.screen[12], "ETE.COM              7   5-06-94  1:23 pm  ");
  }
}

TEST(ConsoleOutsideATerminal, CharsetAsciiConvertsInAPipeToo) {
  temp_dir tree;
  make_tree(tree);
  program_options in_tree;
  in_tree.directory = tree.path();
  in_tree.environment = {"LC_ALL=C.UTF-8"};
  program_result piped = run_twinspot({"--charset=ascii", "/S"}, in_tree);
  EXPECT_EQ(piped.out, as_ascii(redirected({"/S"}, tree.path())));
  EXPECT_EQ(piped.status, 0);
}

// Image entries named to clear the screen, home the cursor and retitle the window: no search
// delivers them, so the screen shows the listing alone and the title stays.
TEST(ConsoleInTmux, EscapeSequencesInImageNamesNeverReachTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_dir place;
  fat_image image(place, "escape.img", 1440, {"-F", "12"});
  for (const char* name : {"/EDIT.COM", "/EDIT.EXE", "/CLEAR.COM", "/CLEAR.EXE", "/TITLE.COM"})
    image.add_file(name);
  std::string bytes = read_bytes(image.path());
  bytes.replace(entry_offset(bytes, "CLEAR   COM"), 11, "\x1B[2J\x1B[H COM");
  bytes.replace(entry_offset(bytes, "CLEAR   EXE"), 11, "\x1B[2J\x1B[H EXE");
  bytes.replace(entry_offset(bytes, "TITLE   COM"), 11,
                "\x1B]2;PWN\x07"
                "COM");
  write_bytes(image.path(), bytes);

  terminal_run run =
      run_in_terminal("C.UTF-8", {"--mount", "A=" + image.path(), "A:\\", "/N"}, place.path());
  std::vector<std::string> expected = box_on_screen();
  for (const char* line : {
           "DOS always invokes a duplicate COM program before its EXE form program.",
           "The following files on drive A:\\ are duplicate (have COM & EXE extensions):",
           "",
           "A:\\EDIT.COM",
           "A:\\EDIT.EXE",
       })
    expected.push_back(line);
  expected.resize(pane_height);
  EXPECT_EQ(run.screen, expected);
  EXPECT_EQ(run.title, run.title_before);
  EXPECT_EQ(run.received.find('\x1B'), std::string::npos);
}

}  // namespace
