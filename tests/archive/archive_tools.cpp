#include "tests/archive/archive_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"

std::time_t utc_time(int year, int month, int day, int hour, int minute, int second) {
  return utc(year, month, day, hour, minute, second);
}

const std::vector<tree_entry>& dos_tree() {
  static const std::vector<tree_entry> entries = {
      {"A.COM", 5, utc_time(1994, 5, 6, 13, 23, 10)},
      {"GAMES/", 0, utc_time(1999, 9, 9, 9, 9, 8)},
      {"GAMES/KEEN.EXE", 1000, utc_time(2001, 12, 31, 23, 59, 58)},
      {"GAMES/SUB/", 0, utc_time(1990, 1, 1, 0, 0, 0)},
      {"GAMES/SUB/R.TXT", 1, utc_time(1985, 2, 3, 4, 5, 6), true},
  };
  return entries;
}

std::string tree_content(const tree_entry& entry) {
  return std::string(entry.size, static_cast<char>('a' + entry.path.size() % 26));
}

void make_tree(const temp_dir& place, const std::string& folder,
               const std::vector<tree_entry>& entries) {
  place.make_dir(folder);
  for (const tree_entry& entry : entries) {
    if (entry.path.back() == '/') {
      place.make_dir(folder + "/" + entry.path);
    } else {
      std::string full = place.make_file(folder + "/" + entry.path, tree_content(entry));
      if (entry.read_only) chmod(full.c_str(), 0444);
    }
  }
  // Deepest first, so that no later creation changes a directory's time.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    set_modified(place.path() + "/" + folder + "/" + entry->path, entry->modified);
  }
}

void run_in_folder(const temp_dir& place, const std::string& folder,
                   const std::vector<std::string>& command) {
  std::vector<std::string> full = {"sh", "-c", "cd \"$0\" && exec \"$@\"",
                                   place.path() + "/" + folder};
  full.insert(full.end(), command.begin(), command.end());
  run_tool(place, full);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

source_ptr source_of(const std::string& bytes) {
  return make_memory_source(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::uint16_t dos_date_of(std::time_t when) {
  struct tm parts;
  gmtime_r(&when, &parts);
  return static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                    parts.tm_mday);
}

std::uint16_t dos_time_of(std::time_t when) {
  struct tm parts;
  gmtime_r(&when, &parts);
  return static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) |
                                    (parts.tm_sec / 2));
}

namespace {

std::string line(const std::string& name, bool directory, bool utf8, unsigned attributes,
                 unsigned date, unsigned time, unsigned long long size) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " dir=%d utf8=%d attr=%02X date=%04X time=%04X size=%llu",
                directory, utf8, attributes, date, time, size);
  return name + numbers;
}

}  // namespace

std::string record_line(const archive_record& record) {
  return line(record.name, record.directory, record.utf8, record.attributes, record.date,
              record.time, static_cast<unsigned long long>(record.size));
}

std::string expected_line(const tree_entry& entry, std::uint8_t attributes, bool utf8) {
  const bool directory = entry.path.back() == '/';
  const std::string name = directory ? entry.path.substr(0, entry.path.size() - 1) : entry.path;
  return line(name, directory, utf8, attributes, dos_date_of(entry.modified),
              dos_time_of(entry.modified), entry.size);
}

std::vector<std::string> sorted_lines(const archive_listing& listing) {
  std::vector<std::string> lines;
  for (const archive_record& record : listing.records) lines.push_back(record_line(record));
  std::sort(lines.begin(), lines.end());
  return lines;
}

read_outcome read_with(archive_reader reader, const std::string& bytes) {
  read_outcome outcome;
  source_ptr source = source_of(bytes);
  outcome.result = reader(*source, outcome.listing, outcome.reason);
  return outcome;
}

std::uint32_t zlib_crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void append_le(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

program_result run_mounted(const temp_dir& place, const std::string& mount,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"--no-tone", "--mount", "A=" + mount};
  command.insert(command.end(), arguments.begin(), arguments.end());
  program_options options;
  options.directory = place.path();
  options.environment = {"TZ=UTC"};
  return run_twinspot(command, options);
}
