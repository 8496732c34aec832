#include "tests/container/image_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

scratch_dir::scratch_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "twinspot-container-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void run_tool(const std::vector<std::string>& command, const std::string& directory) {
  const std::string output = std::filesystem::temp_directory_path() /
                             ("twinspot-tool-" + std::to_string(getpid()) + ".out");
  pid_t child = fork();
  if (child == 0) {
    FILE* out = std::fopen(output.c_str(), "w");
    if (out == nullptr || chdir(directory.c_str()) != 0) _exit(126);
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
    setenv("TZ", "UTC", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string joined;
  for (const std::string& part : command) joined += part + " ";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined << "failed:\n"
                                                             << read_bytes(output);
  std::remove(output.c_str());
}

bool have_tool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    if (access((folders.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string read_bytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string noise(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

namespace {

void add_file(const scratch_dir& dir, const std::string& target, const std::string& dos_path,
              const std::string& bytes) {
  const std::string source = dir.at("source.bin");
  write_bytes(source, bytes);
  run_tool({"mcopy", "-i", target, source, "::" + dos_path});
}

}  // namespace

std::string make_floppy(const scratch_dir& dir, const std::string& name) {
  const std::string path = dir.at(name);
  run_tool({"mkfs.fat", "-C", "-i", "1234ABCD", path, "1440"});
  run_tool({"mmd", "-i", path, "::/GAMES"});
  add_file(dir, path, "/GAMES/TETRIS.COM", noise(40000, 1));
  add_file(dir, path, "/GAMES/TETRIS.EXE", noise(300000, 2));
  add_file(dir, path, "/ZEROS.DAT", std::string(200000, '\0'));
  add_file(dir, path, "/EDIT.COM", noise(700000, 3));
  return path;
}

std::string make_hard_disk(const scratch_dir& dir, const std::string& name) {
  const std::string path = dir.at(name);
  run_tool({"truncate", "-s", "40M", path});
  write_bytes(dir.at("layout.sfdisk"), "2048,,6\n");
  run_tool({"sh", "-c", "sfdisk -q '" + path + "' < '" + dir.at("layout.sfdisk") + "'"});
  run_tool({"mkfs.fat", "--offset", "2048", "-F", "16", "-i", "1234ABCD", path, "39936"});
  const std::string target = path + "@@1M";
  run_tool({"mmd", "-i", target, "::/DOS"});
  add_file(dir, target, "/DOS/EDIT.COM", noise(3 << 20, 4));
  add_file(dir, target, "/DOS/EDIT.EXE", noise(2 << 20, 5));
  add_file(dir, target, "/HOLE.DAT", std::string(6 << 20, '\0'));
  add_file(dir, target, "/DOS/QBASIC.EXE", noise(5 << 20, 6));
  return path;
}

std::uint64_t field_be(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

void put_be(std::string& bytes, std::size_t at, int size, std::uint64_t value) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) bytes.at(at + i) = static_cast<char>(value);
}

std::uint64_t field_le(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

void put_le(std::string& bytes, std::size_t at, int size, std::uint64_t value) {
  for (int i = 0; i < size; ++i, value >>= 8) bytes.at(at + i) = static_cast<char>(value);
}

std::unique_ptr<disk_image> open_image(const std::string& path) {
  std::unique_ptr<disk_image> image;
  std::string reason;
  const container_open result = open_disk_image(path.c_str(), image, reason);
  EXPECT_EQ(result, container_open::opened) << path << ": " << reason;
  return result == container_open::opened ? std::move(image) : nullptr;
}

std::string open_reason(const std::string& path) {
  std::unique_ptr<disk_image> image;
  std::string reason;
  switch (open_disk_image(path.c_str(), image, reason)) {
    case container_open::opened:
      return "opened";
    case container_open::not_container:
      return "raw";
    case container_open::failed:
      break;
  }
  return reason;
}

namespace {

// Reads `length` bytes at `offset` and checks them against `reference`, which covers the disk.
void expect_range(const disk_image& image, const std::string& reference, std::uint64_t offset,
                  std::size_t length) {
  std::string got(length, '\x55');
  const std::size_t read = image.read(offset, got.data(), length);
  const std::size_t expected =
      offset >= reference.size() ? 0 : std::min<std::uint64_t>(length, reference.size() - offset);
  ASSERT_EQ(read, expected) << "read of " << length << " at " << offset;
  if (std::memcmp(got.data(), reference.data() + offset, read) == 0) return;
  std::size_t first = 0;
  while (got[first] == reference[offset + first]) ++first;
  FAIL() << "byte " << offset + first << " differs in a read of " << length << " at " << offset;
}

}  // namespace

void expect_reads(const disk_image& image, const std::string& expected) {
  ASSERT_GE(image.size(), expected.size());
  ASSERT_LE(image.size() - expected.size(), std::uint64_t{4} << 20) << "implausible padding";
  std::string reference = expected;
  reference.resize(image.size(), '\0');
  for (std::size_t chunk : {std::size_t{4} << 20, (std::size_t{1} << 20) + 12345}) {
    for (std::uint64_t at = 0; at < reference.size(); at += chunk) {
      expect_range(image, reference, at, chunk);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  // Around every kind of boundary: sectors, clusters, grains, blocks and tables.
  for (std::uint64_t unit : {512u, 4096u, 65536u, 1u << 20, 2u << 20, 32u << 20}) {
    for (std::uint64_t at = unit; at < reference.size(); at += unit * 7 + 512) {
      expect_range(image, reference, at - 3, 7);
      expect_range(image, reference, at - 700, 1500);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  std::uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    const std::uint64_t at = (std::uint64_t{state} * 7919) % reference.size();
    state = state * 1103515245u + 12345u;
    expect_range(image, reference, at, 1 + state % 150000);
    if (testing::Test::HasFatalFailure()) return;
  }
  expect_range(image, reference, reference.size() - 5, 100);
  expect_range(image, reference, reference.size(), 10);
  expect_range(image, reference, UINT64_MAX - 3, 10);
}

std::string read_until_short(const disk_image& image) {
  std::string bytes;
  constexpr std::size_t chunk = 65536 + 512;
  for (std::uint64_t at = 0; at < image.size(); at += chunk) {
    std::string piece(chunk, '\0');
    const std::size_t got = image.read(at, piece.data(), chunk);
    bytes.append(piece, 0, got);
    if (got < chunk) break;
  }
  return bytes;
}
