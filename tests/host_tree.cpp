#include "tests/host_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm broken = {};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  return timegm(&broken);
}

void set_modified(const std::string& path, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string make_dated_file(const temp_dir& tree, const std::string& relative, std::size_t size,
                            std::time_t modified) {
  std::string path = tree.make_file(relative, std::string(size, 'x'));
  set_modified(path, modified);
  return path;
}

namespace {

// The run with standard output in a file, and TZ=UTC before the given environment.
program_result run_to_file(const std::string& directory, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::string& binary) {
  temp_dir out;
  program_options options;
  options.directory = directory;
  options.environment = {"TZ=UTC"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.stdout_path = out.path() + "/stdout";
  options.binary = binary;
  program_result result = run_twinspot(arguments, options);
  std::ifstream stream(options.stdout_path, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace

program_result run_in(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  return run_to_file(directory, arguments, environment, "");
}

namespace {

bool write_all(int fd, const void* bytes, std::size_t size) {
  return write(fd, bytes, size) == static_cast<ssize_t>(size);
}

constexpr uid_t nobody = 65534;

// A copy of the program that every user may run: build/twinspot can sit below a directory only
// its owner enters, such as root's home or a mktemp -d folder. Empty when it cannot be made.
std::string stage_program(const temp_dir& place) {
  std::string copy = place.path() + "/twinspot";
  std::error_code error;
  std::filesystem::copy_file(TWINSPOT_BINARY, copy, error);
  if (error || chmod(place.path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) return "";
  return copy;
}

// Why the current user cannot make the run: enter the paths, or make the run's output file.
std::string unreachable(const std::string& program, const std::string& directory) {
  std::error_code error;
  std::string temporary = std::filesystem::temp_directory_path(error).string();
  const std::pair<std::string, int> needs[] = {
      {program, X_OK}, {directory, X_OK}, {temporary, W_OK | X_OK}};
  for (const auto& [path, mode] : needs) {
    if (access(path.c_str(), mode) != 0) {
      return "the user nobody cannot reach " + path + ": " + std::strerror(errno);
    }
  }
  return "";
}

// In a forked child: become nobody and run. The child reports status, the length of standard
// error, standard error and standard output; or, exiting with status 5, why it could not run.
[[noreturn]] void run_as_nobody(int channel, const std::string& program,
                                const std::string& directory,
                                const std::vector<std::string>& arguments) {
  std::string why_not;
  if (setgid(nobody) != 0 || setuid(nobody) != 0) {
    why_not = std::string("cannot become the user nobody (uid 65534): ") + std::strerror(errno);
  } else {
    why_not = unreachable(program, directory);
  }
  if (!why_not.empty()) _exit(write_all(channel, why_not.data(), why_not.size()) ? 5 : 4);
  program_result run = run_to_file(directory, arguments, {}, program);
  std::uint32_t header[2] = {static_cast<std::uint32_t>(run.status),
                             static_cast<std::uint32_t>(run.err.size())};
  bool sent = write_all(channel, header, sizeof header) &&
              write_all(channel, run.err.data(), run.err.size()) &&
              write_all(channel, run.out.data(), run.out.size());
  _exit(sent ? 0 : 4);
}

}  // namespace

bool run_unprivileged(const std::string& directory, const std::vector<std::string>& arguments,
                      program_result& result, std::string& why_not) {
  if (geteuid() != 0) {
    result = run_in(directory, arguments);
    return true;
  }
  temp_dir place;
  std::string program = stage_program(place);
  if (program.empty()) {
    why_not = "cannot copy " TWINSPOT_BINARY " to " + place.path();
    return false;
  }
  int channel[2];
  if (pipe(channel) != 0) {
    why_not = "no pipe";
    return false;
  }
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    run_as_nobody(channel[1], program, directory, arguments);
  }
  close(channel[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::uint32_t header[2];
  if (WIFEXITED(status) && WEXITSTATUS(status) == 5) {
    why_not = bytes;
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() < sizeof header) {
    why_not = "the unprivileged run did not report back";
    return false;
  }
  std::memcpy(header, bytes.data(), sizeof header);
  result.status = static_cast<int>(header[0]);
  result.err = bytes.substr(sizeof header, header[1]);
  result.out = bytes.substr(sizeof header + header[1]);
  return true;
}

std::string listed(int width, const std::string& path, unsigned long long size, int month, int day,
                   int year, int hour, int minute) {
  const char* suffix = hour >= 12 ? "pm" : "am";
  if (hour >= 13) hour -= 12;
  char line[256];
  std::snprintf(line, sizeof line, "%-*s  %7llu  %2d-%02d-%02d %2d:%02d %s", width, path.c_str(),
                size, month, day, year, hour, minute, suffix);
  return std::string(line) + "  \r\n";
}

std::string tick(int index) {
  return std::string(1, "|/-\\"[index % 4]) + "\b";
}

std::string ticks(int first, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tick(first + i);
  return text;
}

std::string listing(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::string& dir_text, const std::vector<std::string>& environment) {
  program_result result = run_in(directory, arguments, environment);
  EXPECT_EQ(result.status, 0);
  return after_headings(result.out, dir_text);
}

std::string pair_lines(const std::string& prefix, const std::string& name) {
  return crlf(prefix + name + ".COM\n" + prefix + name + ".EXE\n");
}
