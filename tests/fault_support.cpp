#include "tests/fault_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
  program_options options;
  options.directory = directory;
  options.timeout_seconds = timeout_seconds;
  options.stdout_fd = stdout_fd;
  options.close_stdout = stdout_fd < 0;
  return run_twinspot(arguments, options);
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

std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

std::string read_whole_file(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

bool run_shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}
