// Which shared libraries a run loads, as strace sees it open them: a host tree, a plain image
// and a stored archive need no compression library and load none; a compressed image loads
// the one its stream needs and no other; a run that sounds no tone loads no ALSA. A library
// that cannot be loaded refuses the input that needs it with its reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/run_program.h"

namespace {

struct traced_run {
  int status = -1;
  std::string out;
  std::string err;
  std::set<std::string> opened;  // the file names of every shared object opened
};

// The sanitizers' runtime must come first among the libraries; a preloaded one comes before
// it, which is harmless here.
traced_run run_traced(const temp_dir& work, const std::vector<std::string>& arguments,
                      const std::string& preload = "") {
  std::string command = "cd " + shell_quoted(work.path()) +
                        " && ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 strace -f -qq" +
                        " -o trace.txt -e trace=open,openat ";
  if (!preload.empty())
    command += "-E LD_PRELOAD=" + shell_quoted(preload) + " ";  // not strace's own
  command += shell_quoted(TWINSPOT_BINARY);
  for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
  command += " > out.txt 2> err.txt";
  traced_run run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_whole_file(work.path() + "/out.txt");
  run.err = read_whole_file(work.path() + "/err.txt");
  std::istringstream lines(read_whole_file(work.path() + "/trace.txt"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open_quote = line.find('"');
    const std::size_t close_quote = line.find('"', open_quote + 1);
    if (open_quote == std::string::npos || close_quote == std::string::npos) continue;
    if (line.find(" = -1 ", close_quote) != std::string::npos) continue;  // not there
    const std::string path = line.substr(open_quote + 1, close_quote - open_quote - 1);
    if (path.find(".so") == std::string::npos) continue;
    run.opened.insert(path.substr(path.rfind('/') + 1));
  }
  return run;
}

// The compression libraries among `opened`, each by the name the build loads it by.
std::set<std::string> compression_libraries(const std::set<std::string>& opened) {
  std::set<std::string> found;
  for (const char* name :
       {TWINSPOT_ZLIB_SONAME, TWINSPOT_BZIP2_SONAME, TWINSPOT_LZMA_SONAME, TWINSPOT_ZSTD_SONAME}) {
    if (opened.count(name) != 0) found.insert(name);
  }
  return found;
}

class FaultLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!run_shell("strace -qq -o /dev/null true 2>/dev/null")) {
      GTEST_SKIP() << "strace cannot trace here (no ptrace)";
    }
    work_.make_file("P.COM", "com");
    work_.make_file("P.EXE", "exe!");
    const std::string tools =
        "cd " + shell_quoted(work_.path()) + " && export MTOOLS_SKIP_CHECK=1 && ";
    ASSERT_TRUE(run_shell(
        tools + "mkfs.fat -C disk.img 1440 >/dev/null && " +
        "mcopy -i disk.img P.COM P.EXE ::/ && mkdir tree && cp P.COM P.EXE tree/ &&" +
        " zip -q -0 stored.zip P.COM P.EXE && zip -q -9 deflated.zip disk.img &&" +
        " gzip -k disk.img && bzip2 -k disk.img && xz -k disk.img &&" + " zstd -q -k disk.img &&" +
        " qemu-img convert -f raw -O qcow2 -c disk.img disk.qcow2"));
  }

  // The pair, as /N lists it on drive `letter`.
  static std::string pair_listed(char letter) {
    const std::string drive = std::string(1, letter) + ":\\";
    return title_box_bytes() + heading_bytes(drive) + drive + "P.COM\r\n" + drive + "P.EXE\r\n\r\n";
  }

  temp_dir work_;
};

TEST_F(FaultLibraries, InputsThatHoldNoStreamLoadNoCompressionLibrary) {
  const struct {
    const char* what;
    std::string mount;
  } cases[] = {
      {"host tree", "E=tree"}, {"stored ZIP", "E=stored.zip"}, {"FAT image", "E=disk.img"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const traced_run run = run_traced(work_, {"--no-tone", "--mount", c.mount, "E:\\", "/S", "/N"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, pair_listed('E'));
    EXPECT_EQ(compression_libraries(run.opened), std::set<std::string>{});
    EXPECT_EQ(run.opened.count("libasound.so.2"), 0u);
  }
}

TEST_F(FaultLibraries, CompressedImageLoadsOnlyTheLibraryItNeeds) {
  const struct {
    const char* mount;
    const char* library;
  } cases[] = {
      {"A=disk.img.gz", TWINSPOT_ZLIB_SONAME},           {"A=disk.img.bz2", TWINSPOT_BZIP2_SONAME},
      {"A=disk.img.xz", TWINSPOT_LZMA_SONAME},           {"A=disk.img.zst", TWINSPOT_ZSTD_SONAME},
      {"A=deflated.zip/disk.img", TWINSPOT_ZLIB_SONAME}, {"A=disk.qcow2", TWINSPOT_ZLIB_SONAME}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mount);
    const traced_run run = run_traced(work_, {"--no-tone", "--mount", c.mount, "A:\\", "/S", "/N"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, pair_listed('A'));
    EXPECT_EQ(compression_libraries(run.opened), std::set<std::string>{c.library});
  }
}

// A preloaded library under the real one's name, without its calls, stands for one that is
// missing or broken: the input that needs it is refused with the reason, nothing is listed. A
// qcow2 image is refused at open, since only its tables say which clusters are compressed.
TEST_F(FaultLibraries, UnloadableLibraryRefusesTheInputThatNeedsIt) {
  const struct {
    const char* mount;
    const char* stub;
    std::string reason;
  } cases[] = {
      {"A=disk.img.gz", "zlib", std::string("gzip stream: ") + TWINSPOT_ZLIB_SONAME},
      {"A=disk.img.bz2", "bzip2", std::string("bzip2 stream: ") + TWINSPOT_BZIP2_SONAME},
      {"A=disk.img.xz", "lzma", std::string("xz stream: ") + TWINSPOT_LZMA_SONAME},
      {"A=disk.img.zst", "zstd", std::string("zstd stream: ") + TWINSPOT_ZSTD_SONAME},
      {"A=deflated.zip/disk.img", "zlib",
       std::string("disk.img: deflate data: ") + TWINSPOT_ZLIB_SONAME},
      {"A=disk.qcow2", "zlib", std::string("qcow2 image: ") + TWINSPOT_ZLIB_SONAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mount);
    const std::string stub =
        std::string(TWINSPOT_STUB_LIBRARY_DIR) + "/libtwinspot_stub_" + c.stub + ".so";
    const traced_run run =
        run_traced(work_, {"--no-tone", "--mount", c.mount, "A:\\", "/S", "/N"}, stub);
    const std::string path = std::string(c.mount).substr(2);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "twinspot: cannot mount A: " + path + ": " + c.reason + " cannot be loaded\n");
  }
}

// Only a tone loads the sound library; these runs sound none.
TEST_F(FaultLibraries, RunsWithoutToneLoadNoSoundLibrary) {
  const std::vector<std::string> cases[] = {{"--no-tone", "--mount", "E=tree", "E:\\", "/N"},
                                            {"--json", "--mount", "E=tree", "E:\\"},
                                            {"--collection", "tree"},
                                            {"--help"},
                                            {"--version"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    const traced_run run = run_traced(work_, arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.opened.count("libasound.so.2"), 0u);
  }
}

}  // namespace
