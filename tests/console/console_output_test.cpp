// The console behind standard output: code page 437 drawn in the character set of a terminal's
// locale (UTF-8, an 8-bit set, or ASCII), raw bytes everywhere else, and which devices count as
// terminals.
#include "platform/devices/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/run_program.h"

namespace {

// A pseudo-terminal in raw mode, so that what the program writes is what the master reads.
struct pseudo_terminal {
  int master = -1;
  int slave = -1;
  pseudo_terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios settings;
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
  }
  ~pseudo_terminal() {
    close(slave);
    close(master);
  }
  std::string read_all() const {
    std::string got;
    pollfd ready = {master, POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, 200) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// Sets LC_ALL for the life of the object.
struct locale_setting {
  std::string saved;
  bool had = false;
  explicit locale_setting(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) {
      saved = old;
      had = true;
    }
    setenv("LC_ALL", value, 1);
  }
  ~locale_setting() {
    if (had) {
      setenv("LC_ALL", saved.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
};

std::string every_high_byte() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::string written_to_terminal(const char* locale, const std::string& bytes) {
  pseudo_terminal terminal;
  EXPECT_GE(terminal.slave, 0);
  locale_setting setting(locale);
  auto output = make_console_output(terminal.slave);
  EXPECT_TRUE(output->is_terminal());
  EXPECT_EQ(output->write(bytes.data(), bytes.size()), 0);
  return terminal.read_all();
}

TEST(ConsoleOutput, DrawsEveryHighByteAsItsCodePage437CharacterOnAUtf8Terminal) {
  std::string reference = cp437_to_utf8_by_iconv(every_high_byte());
  ASSERT_FALSE(reference.empty()) << "the C library has no IBM437 converter";
  EXPECT_EQ(written_to_terminal("C.UTF-8", every_high_byte()), reference);
}

TEST(ConsoleOutput, DrawsTheBoxAndLeavesAsciiAndControlsAlone) {
  std::string box = "\xC9\xCD\xBB\r\n\xBA \xBA\b \b\xC8\xCD\xBC|/-\\\x7F";
  EXPECT_EQ(written_to_terminal("C.UTF-8", box), "╔═╗\r\n║ ║\b \b╚═╝|/-\\\x7F");
}

struct charset_case {
  const char* locale;  // LC_ALL on the terminal
  std::string bytes;   // code page 437 as the program writes it
  std::string shown;   // what the terminal must receive
};

void PrintTo(const charset_case& c, std::ostream* out) {
  *out << c.locale;
}

class ConsoleCharset : public ::testing::TestWithParam<charset_case> {};

TEST_P(ConsoleCharset, TheTerminalReceivesItsOwnCharacters) {
  EXPECT_EQ(written_to_terminal(GetParam().locale, GetParam().bytes), GetParam().shown);
}

// The double box, the single lines and corners, letters with accents, and what has no plain
// form: shades, Greek, symbols, the no-break space.
const std::string box = "\xC9\xCD\xBB\xBA\xC8\xBC\r\n\b \b";
const std::string lines = "\xC4\xB3\xDA\xBF\xC0\xD9\xC5\xB4\xC3\xC2\xC1\xCE\xB9\xCC\xCB\xCA";
const std::string letters = "\x80\x81\x82\x83\x87\x8E\x90\x94\x98\x99\x9A\x9F\xA0\xA4\xA5";
const std::string symbols = "\x91\x9B\x9C\xB0\xDB\xE0\xE1\xE6\xF8\xFD\xFF";

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleCharset,
                         ::testing::Values(
                             // A C or POSIX locale is ASCII.
                             charset_case{"C", box, "+=+|++\r\n\b \b"},
                             charset_case{"POSIX", lines + letters,
                                          "-|++++++++++++++"
                                          "CueacAEoyOUfanN"},
                             charset_case{"C", symbols, "???????????"},
                             // An 8-bit locale gets its own characters, named even where it is not
                             // generated here; what the set lacks is ASCII.
                             charset_case{"xx_YY.ISO-8859-1", box + letters + symbols,
                                          "+=+|++\r\n\b \b"
                                          "\xC7\xFC\xE9\xE2\xE7\xC4\xC9\xF6\xFF\xD6\xDC"
                                          "f\xE1\xF1\xD1"
                                          "\xE6\xA2\xA3???\xDF\xB5\xB0\xB2\xA0"},
                             // KOI8-R has box characters, but puts the single lines among the C1
                             // bytes, which a terminal may take for controls: those are ASCII.
                             charset_case{"xx_YY.KOI8-R", "\xCD\xBA\xC9\xC4\xB3", "\xA0\xA1\xA5-|"},
                             // A character set the C library cannot convert to is ASCII.
                             charset_case{"xx_YY.NO-SUCH-SET", box, "+=+|++\r\n\b \b"}));

// Whatever the character set, the bytes 0x80 and up become printable text.
TEST(ConsoleOutput, AsciiLeavesNoByteAbove0x7F) {
  std::string shown = written_to_terminal("C", every_high_byte());
  ASSERT_EQ(shown.size(), 128u);
  for (char c : shown) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
}

TEST(ConsoleOutput, WritesRawBytesToFilesAndPipesWhateverTheLocale) {
  locale_setting setting("C.UTF-8");
  temp_dir dir;
  int file = open((dir.path() + "/out").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  auto to_file = make_console_output(file);
  EXPECT_FALSE(to_file->is_terminal());
  std::string bytes = every_high_byte();
  EXPECT_EQ(to_file->write(bytes.data(), bytes.size()), 0);
  std::string back(bytes.size() + 1, '\0');
  EXPECT_EQ(pread(file, back.data(), back.size(), 0), static_cast<ssize_t>(bytes.size()));
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  close(file);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  auto to_pipe = make_console_output(pipe_ends[1]);
  EXPECT_FALSE(to_pipe->is_terminal());
  EXPECT_EQ(to_pipe->write(bytes.data(), bytes.size()), 0);
  std::string piped(bytes.size(), '\0');
  EXPECT_EQ(read(pipe_ends[0], piped.data(), piped.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(piped, bytes);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// A character device, but no terminal: a run redirected there is buffered like one to a file.
TEST(ConsoleOutput, TheNullDeviceIsNoTerminalAndTakesRawBytes) {
  locale_setting setting("C.UTF-8");
  int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_device, 0);
  auto output = make_console_output(null_device);
  EXPECT_FALSE(output->is_terminal());
  EXPECT_EQ(output->write("\xC9", 1), 0);
  close(null_device);
}

TEST(ConsoleOutput, LeavesTheProcessLocaleAsItFoundIt) {
  locale_setting setting("C.UTF-8");
  pseudo_terminal terminal;
  auto output = make_console_output(terminal.slave);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

// The same listing, byte for byte, to a file and to a pipe, in every locale: a name that is not
// ASCII keeps its code page 437 byte.
TEST(ConsoleOutput, RedirectedListingIsTheSameInEveryLocale) {
  temp_dir tree;
  tree.make_file("\xC3\x89T\xC3\x89.COM", "c");
  tree.make_file("\xC3\x89T\xC3\x89.EXE", "e");
  std::string expected =
      title_box_bytes() + heading_bytes("") + crlf("\x90T\x90.COM\n\x90T\x90.EXE\n\n");
  for (const char* setting : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=POSIX", "LC_ALL="}) {
    program_options options;
    options.directory = tree.path();
    options.environment = {setting, "LANG=C.UTF-8", "HOME=" + tree.path()};
    program_result piped = run_twinspot({"/N"}, options);
    EXPECT_EQ(piped.out, expected) << setting;
    EXPECT_EQ(piped.err, "");
    temp_dir out;
    options.stdout_path = out.path() + "/listing";
    EXPECT_EQ(run_twinspot({"/N"}, options).status, 0);
    std::ifstream file(options.stdout_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected) << setting;
  }
}

}  // namespace
