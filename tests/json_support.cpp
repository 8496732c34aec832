#include "tests/json_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

shell_result run_shell(const std::string& directory, const std::string& script,
                       const std::string& input, const std::vector<std::string>& environment) {
  temp_dir scratch;
  scratch.make_dir("bin");
  std::string bin = scratch.path() + "/bin";
  EXPECT_EQ(symlink(TWINSPOT_BINARY, (bin + "/twinspot").c_str()), 0);
  std::string input_path = scratch.make_file("input", input);
  std::string out_path = scratch.path() + "/out";
  std::string err_path = scratch.path() + "/err";
  pid_t child = fork();
  if (child == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("TZ", "UTC", 1);
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
    execl("/bin/bash", "bash", "-euo", "pipefail", "-c", script.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  shell_result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

void expect_parsed_and_present(const std::string& report) {
  temp_dir place;
  // One object a line: as many objects as lines, and nothing else.
  std::string lines = std::to_string(std::count(report.begin(), report.end(), '\n'));
  shell_result parsed = run_shell(place.path(),
                                  "jq -s -e --argjson n " + lines +
                                      " 'all(.[]; type == \"object\") and length == $n' >/dev/null",
                                  report);
  EXPECT_EQ(parsed.status, 0) << parsed.err << report;
  shell_result paths =
      run_shell(place.path(),
                "jq -j '(.com, .exe) | select(.host) | (.host_hex // \"\"), \"\\u0001\", .host, "
                "\"\\u0000\"'",
                report);
  ASSERT_EQ(paths.status, 0) << paths.err;
  std::size_t at = 0;
  while (at < paths.out.size()) {
    std::size_t end = paths.out.find('\0', at);
    ASSERT_NE(end, std::string::npos);
    std::string item = paths.out.substr(at, end - at);
    std::size_t split = item.find('\x01');
    std::string hex = item.substr(0, split);
    std::string host = hex.empty() ? item.substr(split + 1) : from_hex(hex);
    struct stat status;
    EXPECT_EQ(stat(host.c_str(), &status), 0) << "no file at " << host;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << host;
    at = end + 1;
  }
}
