#include "tests/fat_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/drives/fat/fat_image.h"
#include "platform/kernel/drive_table.h"

std::vector<std::string> tool_environment(const temp_dir& place) {
  std::string config = place.path() + "/mtoolsrc";
  if (access(config.c_str(), F_OK) != 0) place.make_file("mtoolsrc", "mtools_skip_check=1\n");
  return {"TZ=UTC", "MTOOLSRC=" + config, "MTOOLS_SKIP_CHECK=1", "LC_ALL=C"};
}

void run_tool(const temp_dir& place, const std::vector<std::string>& command,
              const std::string& input) {
  std::string input_path = place.make_file(".tool-input", input);
  std::string output_path = place.path() + "/.tool-output";
  std::vector<std::string> environment = tool_environment(place);
  pid_t child = fork();
  if (child == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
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
                                                             << read_bytes(output_path);
}

fat_image::fat_image(const temp_dir& place, const std::string& name, int kib,
                     const std::vector<std::string>& options)
    : place_(place), path_(place.path() + "/" + name), target_(path_) {
  std::vector<std::string> command = {"mkfs.fat", "-C", "-i", "1234ABCD"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(path_);
  command.push_back(std::to_string(kib));
  run_tool(place, command);
}

fat_image::fat_image(const temp_dir& place, const std::string& path, std::uint64_t offset)
    : place_(place), path_(path), target_(path + "@@" + std::to_string(offset)) {}

void fat_image::mtool(const std::string& tool, std::vector<std::string> arguments) {
  std::vector<std::string> command = {tool, "-i", target_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  run_tool(place_, command);
}

void fat_image::add_file(const std::string& dos_path, std::size_t size, file_time time) {
  std::string bytes(size, '\0');
  if (size > 0) bytes[0] = '\xE9';
  add_file_holding(dos_path, bytes, time);
}

void fat_image::add_file_holding(const std::string& dos_path, const std::string& bytes,
                                 file_time time) {
  std::string source = place_.make_file(".source-" + std::to_string(++serial_), bytes);
  std::tm broken{};
  broken.tm_year = time.year - 1900;
  broken.tm_mon = time.month - 1;
  broken.tm_mday = time.day;
  broken.tm_hour = time.hour;
  broken.tm_min = time.minute;
  broken.tm_sec = time.second;
  timespec times[2] = {{timegm(&broken), 0}, {timegm(&broken), 0}};
  utimensat(AT_FDCWD, source.c_str(), times, 0);
  mtool("mcopy", {"-m", source, "::" + dos_path});
  std::remove(source.c_str());
}

void fat_image::add_directory(const std::string& dos_path) {
  mtool("mmd", {"::" + dos_path});
}

void fat_image::remove(const std::string& dos_path) {
  mtool("mdel", {"::" + dos_path});
}

void fat_image::set_attribute(const std::string& dos_path, const std::string& change) {
  mtool("mattrib", {change, "::" + dos_path});
}

std::string read_bytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint64_t get_le(const std::string& bytes, std::size_t offset, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
  }
  return value;
}

void put_le(std::string& bytes, std::size_t offset, int size, std::uint64_t value) {
  for (int i = 0; i < size; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

test_layout layout_of(const std::string& bytes, std::size_t volume_offset) {
  auto field = [&](std::size_t at, int size) { return get_le(bytes, volume_offset + at, size); };
  const std::size_t sector = field(11, 2);
  const std::size_t reserved = field(14, 2);
  const std::size_t root_entries = field(17, 2);
  const std::size_t total = field(19, 2) != 0 ? field(19, 2) : field(32, 4);
  const std::size_t fat_sectors = field(22, 2) != 0 ? field(22, 2) : field(36, 4);
  test_layout layout;
  layout.fat_count = static_cast<int>(field(16, 1));
  layout.cluster_bytes = sector * field(13, 1);
  layout.fat_offset = volume_offset + reserved * sector;
  layout.fat_bytes = fat_sectors * sector;
  const std::size_t root_sectors = (root_entries * 32 + sector - 1) / sector;
  const std::size_t data_sectors = reserved + layout.fat_count * fat_sectors + root_sectors;
  layout.data_offset = volume_offset + data_sectors * sector;
  const std::size_t clusters = (total - data_sectors) / field(13, 1);
  layout.fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  return layout;
}

void set_fat_entry(std::string& bytes, const test_layout& layout, std::uint32_t cluster,
                   std::uint32_t value) {
  for (int copy = 0; copy < layout.fat_count; ++copy) {
    const std::size_t fat = layout.fat_offset + copy * layout.fat_bytes;
    if (layout.fat_bits == 12) {
      const std::size_t at = fat + cluster + cluster / 2;
      std::uint32_t pair = get_le(bytes, at, 2);
      pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0x0FFF);
      put_le(bytes, at, 2, pair);
    } else {
      put_le(bytes, fat + cluster * (layout.fat_bits / 8), layout.fat_bits / 8, value);
    }
  }
}

std::uint32_t fat_entry(const std::string& bytes, const test_layout& layout,
                        std::uint32_t cluster) {
  if (layout.fat_bits == 12) {
    const std::uint32_t pair = get_le(bytes, layout.fat_offset + cluster + cluster / 2, 2);
    return (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
  }
  const int size = layout.fat_bits / 8;
  const std::uint32_t value = get_le(bytes, layout.fat_offset + cluster * size, size);
  return layout.fat_bits == 32 ? value & 0x0FFFFFFF : value;
}

std::size_t entry_offset(const std::string& bytes, const std::string& fcb_name, std::size_t from) {
  for (std::size_t at = (from + 31) / 32 * 32; at + 32 <= bytes.size(); at += 32) {
    if (bytes.compare(at, 11, fcb_name) == 0) return at;
  }
  ADD_FAILURE() << "no entry " << fcb_name;
  return 0;
}

std::uint32_t entry_cluster(const std::string& bytes, std::size_t offset) {
  return get_le(bytes, offset + 26, 2) | (get_le(bytes, offset + 20, 2) << 16);
}

std::vector<found_entry> search_drive(std::unique_ptr<dos_drive> drive, char letter,
                                      const std::string& pattern, unsigned mask) {
  drive_table table;
  table.mount(letter, std::move(drive));
  std::uint8_t area[dta_size] = {};
  std::vector<found_entry> found;
  for (int result = table.find_first(area, pattern.c_str(), mask); result == 0;
       result = table.find_next(area)) {
    find_record record;
    dta_load(area, record);
    found.push_back({record.name, record.attribute, record.time, record.date, record.size});
  }
  return found;
}

std::vector<found_entry> search(const std::string& image, const std::string& pattern, unsigned mask,
                                int partition) {
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(image.c_str(), partition, reason);
  EXPECT_NE(drive, nullptr) << reason;
  if (drive == nullptr) return {};
  return search_drive(std::move(drive), 'A', pattern, mask);
}

std::vector<std::string> names(const std::string& image, const std::string& pattern, unsigned mask,
                               int partition) {
  std::vector<std::string> result;
  for (const found_entry& entry : search(image, pattern, mask, partition)) {
    result.push_back(entry.name);
  }
  return result;
}

std::string open_error(const std::string& image, int partition) {
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(image.c_str(), partition, reason);
  return drive == nullptr ? reason : "opened";
}

test_disk make_partitioned_disk(const temp_dir& place, const std::string& first_type) {
  test_disk disk{place.path() + "/disk.img", {2048 * 512, 6144 * 512, 24576 * 512}};
  write_bytes(disk.path, "");
  EXPECT_EQ(truncate(disk.path.c_str(), 20 << 20), 0);
  run_tool(place, {"sfdisk", "--no-reread", "--no-tell-kernel", "-q", disk.path},
           "label: dos\nunit: sectors\n"
           "start=2048, size=4096, type=" +
               first_type +
               "\n"
               "start=6144, size=16384, type=6\n"
               "start=22528, size=18432, type=5\n"
               "start=24576, size=16384, type=e\n");
  run_tool(place, {"mkfs.fat", "--offset=2048", "-F", "12", disk.path, "2048"});
  run_tool(place, {"mkfs.fat", "--offset=6144", "-F", "16", "-s", "1", disk.path, "8192"});
  run_tool(place, {"mkfs.fat", "--offset=24576", "-F", "16", "-s", "1", disk.path, "8192"});
  return disk;
}
