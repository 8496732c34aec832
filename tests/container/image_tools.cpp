#include "tests/container/image_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

std::string noise(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string make_floppy(const temp_dir& place, const std::string& name) {
  fat_image floppy(place, name, 1440, {});
  floppy.add_directory("/GAMES");
  floppy.add_file_holding("/GAMES/TETRIS.COM", noise(40000, 1));
  floppy.add_file_holding("/GAMES/TETRIS.EXE", noise(300000, 2));
  floppy.add_file_holding("/ZEROS.DAT", std::string(200000, '\0'));
  floppy.add_file_holding("/EDIT.COM", noise(700000, 3));
  return floppy.path();
}

std::string make_hard_disk(const temp_dir& place, const std::string& name) {
  const std::string path = place.path() + "/" + name;
  run_tool(place, {"truncate", "-s", "40M", path});
  run_tool(place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", path}, "2048,,6\n");
  run_tool(place, {"mkfs.fat", "--offset", "2048", "-F", "16", "-i", "1234ABCD", path, "39936"});
  fat_image volume(place, path, 2048 * 512);
  volume.add_directory("/DOS");
  volume.add_file_holding("/DOS/EDIT.COM", noise(3 << 20, 4));
  volume.add_file_holding("/DOS/EDIT.EXE", noise(2 << 20, 5));
  volume.add_file_holding("/HOLE.DAT", std::string(6 << 20, '\0'));
  volume.add_file_holding("/DOS/QBASIC.EXE", noise(5 << 20, 6));
  return path;
}

std::string convert_image(const temp_dir& place, const std::string& raw,
                          const std::vector<std::string>& options, const std::string& name) {
  std::vector<std::string> command = {"qemu-img", "convert", "-f", "raw"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(raw);
  command.push_back(place.path() + "/" + name);
  run_tool(place, command);
  return place.path() + "/" + name;
}

std::uint64_t get_be(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

void put_be(std::string& bytes, std::size_t at, int size, std::uint64_t value) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) bytes.at(at + i) = static_cast<char>(value);
}

std::unique_ptr<disk_image> open_image(const std::string& path) {
  std::unique_ptr<disk_image> image;
  std::string reason;
  const open_status result = open_disk_image(path.c_str(), image, reason);
  EXPECT_EQ(result, open_status::opened) << path << ": " << reason;
  return result == open_status::opened ? std::move(image) : nullptr;
}

std::string open_reason(const std::string& path) {
  std::unique_ptr<disk_image> image;
  std::string reason;
  switch (open_disk_image(path.c_str(), image, reason)) {
    case open_status::opened:
      return "opened";
    case open_status::not_this_kind:
      return "raw";
    case open_status::failed:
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
