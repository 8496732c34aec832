#include "tests/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

program_result run_twinspot(const std::vector<std::string>& arguments,
                            const program_options& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child == 0) {
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
    if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, 1);
    } else if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    if (options.close_stdout) close(1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    for (const std::string& setting : options.environment) putenv(strdup(setting.c_str()));
    const char* binary = options.binary.empty() ? TWINSPOT_BINARY : options.binary.c_str();
    // The limit is set the way a user sets it: by the shell, which then becomes the program.
    std::vector<std::string> words;
    if (!options.ulimit.empty()) {
      words = {"bash", "-c", "ulimit " + options.ulimit + " && exec \"$0\" \"$@\""};
    }
    words.emplace_back(binary);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execve(options.ulimit.empty() ? binary : "/bin/bash", argv.data(), environ);
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  program_result result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(child, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "twinspot-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // Give back permissions a test took away, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::make_dir(const std::string& relative) const {
  std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(full);
  return full;
}

std::string temp_dir::make_file(const std::string& relative, const std::string& bytes) const {
  std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << bytes;
  return full;
}

std::string cp437_to_utf8_by_iconv(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = bytes;
  std::string out(bytes.size() * 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at` by RFC 3629's table of byte ranges, or
// 0. (glibc's iconv still takes five- and six-byte forms and code points above U+10FFFF.)
std::size_t well_formed_length(const unsigned char* at, std::size_t left) {
  struct form {
    unsigned char lead_low, lead_high, second_low, second_high;
    std::size_t length;
  };
  static const form forms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  for (const form& f : forms) {
    if (at[0] < f.lead_low || at[0] > f.lead_high) continue;
    if (f.length > left) return 0;
    if (f.length > 1 && (at[1] < f.second_low || at[1] > f.second_high)) return 0;
    for (std::size_t i = 2; i < f.length; ++i) {
      if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    }
    return f.length;
  }
  return 0;
}

}  // namespace

bool is_well_formed_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = well_formed_length(bytes + at, text.size() - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string shown_on_terminal(const std::string& text) {
  std::string shown;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = well_formed_length(bytes + at, text.size() - at);
    const bool c0 = bytes[at] < 0x20 || bytes[at] == 0x7F;
    const bool c1 = length == 2 && bytes[at] == 0xC2 && bytes[at + 1] <= 0x9F;
    const bool lone_c1 = length == 0 && bytes[at] >= 0x80 && bytes[at] <= 0x9F;
    if (c0 || c1 || lone_c1) {
      shown += '?';
    } else {
      shown.append(text, at, length == 0 ? 1 : length);
    }
    at += length == 0 ? 1 : length;
  }
  return shown;
}

std::string shown_in_error(const std::string& dos_path) {
  std::string upper = dos_path;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return shown_on_terminal(is_well_formed_utf8(upper) ? upper : cp437_to_utf8_by_iconv(upper));
}

std::string crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string title_box_bytes() {
  const std::string rows[3] = {
      "          TWINSPOT - finds programs stored as both .COM and .EXE            ",
      std::string(76, ' '),
      "  TWINSPOT " TWINSPOT_VERSION "    (c) 2026 The TWINSPOT developers    MIT licence",
  };
  std::string notice = rows[2] + std::string(76 - rows[2].size(), ' ');
  std::string box = "\n\xC9" + std::string(76, '\xCD') + "\xBB\n";
  for (const std::string& row : {rows[0], rows[1], notice}) box += "\xBA" + row + "\xBA\n";
  box += "\xC8" + std::string(76, '\xCD') + "\xBC\n\n";
  return crlf(box);
}

std::string heading_bytes(const std::string& dir_text) {
  return crlf(
      "DOS always invokes a duplicate COM program before its EXE form program.\n"
      "The following files on drive " +
      dir_text + " are duplicate (have COM & EXE extensions):\n\n");
}

std::string after_headings(const std::string& output, const std::string& dir_text) {
  const std::string prefix = title_box_bytes() + heading_bytes(dir_text);
  EXPECT_EQ(output.substr(0, prefix.size()), prefix);
  return output.substr(std::min(prefix.size(), output.size()));
}

std::string listed_row(const std::string& path, std::size_t width, const std::string& size,
                       const std::string& date, const std::string& time) {
  return path + std::string(width - path.size(), ' ') + "  " + size + "  " + date + " " + time +
         "  \r\n";
}
