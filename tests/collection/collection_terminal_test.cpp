// The progress line of a collection in a real terminal (a tmux pane): drawn on standard error
// while the run goes on and erased at its end, the failure lines kept; and never written where
// standard error is no terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/run_program.h"

namespace {

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string command_output(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

std::string read_text(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

struct pane_run {
  std::string screen;    // the pane as it stands at the end
  std::string received;  // every byte the terminal got
  std::string out;       // standard output, redirected to a file
};

// Runs --collection `path` in a pane of a private tmux server, standard output to a file.
pane_run run_in_pane(const std::string& path) {
  temp_dir scratch;
  const std::string& s = scratch.path();
  scratch.make_file("run.sh", "while [ ! -e " + quoted(s + "/go") + " ]; do sleep 0.02; done\n" +
                                  quoted(TWINSPOT_BINARY) + " --collection " + quoted(path) +
                                  " > " + quoted(s + "/out") + "\ntouch " + quoted(s + "/done") +
                                  "\nexec sleep 120\n");
  const std::string tmux = "tmux -u -S " + quoted(s + "/socket") + " -f /dev/null ";
  pane_run run;
  if (std::system(("env -u TMUX " + tmux + "new-session -d -x 100 -y 20 " +
                   quoted("/bin/sh " + s + "/run.sh"))
                      .c_str()) != 0) {
    return run;
  }
  if (std::system((tmux + "pipe-pane -o " + quoted("cat > " + s + "/received")).c_str()) == 0) {
    scratch.make_file("go");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(s + "/done") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the recorder catches up
    run.screen = command_output(tmux + "capture-pane -p");
    run.received = read_text(s + "/received");
    run.out = read_text(s + "/out");
  }
  if (std::system((tmux + "kill-server 2>/dev/null").c_str()) != 0) return run;
  return run;
}

TEST(CollectionTerminal, DrawsTheProgressLineAndErasesIt) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  temp_dir place;
  for (int n = 0; n < 200; ++n)
    place.make_file("tree/d" + std::to_string(n % 7) + "/f" + std::to_string(n));
  place.make_file("tree/d1/GAME.COM", "x");
  place.make_file("tree/d1/GAME.EXE", "x");
  place.make_file("tree/d2/cut.zip", "PK\x03\x04 cut short");
  pane_run run = run_in_pane(place.path() + "/tree");
  // At least the first piece's count is drawn, whatever the speed of the run.
  for (const char* part : {"\rtwinspot: ", " files, ", " drives, ", " pairs, ", " files/s"}) {
    EXPECT_NE(run.received.find(part), std::string::npos) << part << "\n" << run.received;
  }
  // What stays on the screen is the failure line alone; the progress line is blanked.
  EXPECT_NE(run.screen.find("twinspot: " + place.path() + "/tree/d2/cut.zip: ZIP archive"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(run.screen.find("files/s"), std::string::npos) << run.screen;
  EXPECT_NE(run.out.find("GAME.COM"), std::string::npos);

  program_options options;
  options.stdout_path = place.path() + "/out";
  program_result redirected = run_twinspot({"--collection", place.path() + "/tree"}, options);
  EXPECT_EQ(redirected.err, "twinspot: " + place.path() +
                                "/tree/d2/cut.zip: ZIP archive with no end record: cut short\n");
  EXPECT_EQ(redirected.status, 1);
}

}  // namespace
