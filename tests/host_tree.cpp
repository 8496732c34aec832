#include "tests/host_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

program_result run_in(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  temp_dir out;
  program_options options;
  options.directory = directory;
  options.environment = {"TZ=UTC"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.stdout_path = out.path() + "/stdout";
  program_result result = run_twinspot(arguments, options);
  std::ifstream stream(options.stdout_path, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return result;
}

namespace {

bool write_all(int fd, const void* bytes, std::size_t size) {
  return write(fd, bytes, size) == static_cast<ssize_t>(size);
}

}  // namespace

bool run_unprivileged(const std::string& directory, const std::vector<std::string>& arguments,
                      program_result& result) {
  if (geteuid() != 0) {
    result = run_in(directory, arguments);
    return true;
  }
  int channel[2];
  if (pipe(channel) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    // The child reports status, the length of standard error, standard error, standard output.
    close(channel[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    program_result run = run_in(directory, arguments);
    std::uint32_t header[2] = {static_cast<std::uint32_t>(run.status),
                               static_cast<std::uint32_t>(run.err.size())};
    bool sent = write_all(channel[1], header, sizeof header) &&
                write_all(channel[1], run.err.data(), run.err.size()) &&
                write_all(channel[1], run.out.data(), run.out.size());
    _exit(sent ? 0 : 4);
  }
  close(channel[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::uint32_t header[2];
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() < sizeof header) return false;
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
