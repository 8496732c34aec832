#include "tests/fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string entry_digest(const std::filesystem::path& path, const std::string& name) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return name + " missing\n";
  std::string line = name + " mode " + std::to_string(status.st_mode) + " size " +
                     std::to_string(status.st_size) + " mtime " +
                     std::to_string(status.st_mtim.tv_sec) + "." +
                     std::to_string(status.st_mtim.tv_nsec);
  if (S_ISREG(status.st_mode)) {
    std::ifstream stream(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    line += " contents " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return line + "\n";
}

}  // namespace

program_result run_with_stdout(const std::vector<std::string>& arguments, int stdout_fd,
                               const std::string& directory, int timeout_seconds) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    if (stdout_fd >= 0) {
      dup2(stdout_fd, 1);
    } else {
      close(1);
    }
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    std::vector<char*> argv{const_cast<char*>(TWINSPOT_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(TWINSPOT_BINARY, argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  program_result result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fd = {err_pipe[0], POLLIN, 0};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(child, SIGKILL);
      break;
    }
    if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fd.revents == 0) continue;
    char buffer[4096];
    ssize_t got = read(err_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string tree_digest(const std::string& path) {
  if (!std::filesystem::is_directory(path)) return entry_digest(path, ".");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied)) {
    names.push_back(std::filesystem::relative(entry.path(), path).string());
  }
  std::sort(names.begin(), names.end());
  std::string digest = entry_digest(path, ".");
  for (const std::string& name : names) digest += entry_digest(path + "/" + name, name);
  return digest;
}
