// Making ARJ, LHA and CAB archives for the header readers' tests with the real tools, from a
// small DOS-like tree whose names, sizes and modification times the tests choose, and writing
// the listing a reader returns as one line per record.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"
#include "platform/drives/archive/archive_record.h"
#include "tests/run_program.h"

using archive_reader = archive_read (*)(const byte_source&, archive_listing&, std::string&);

struct tree_entry {
  std::string path;  // '/'-separated; a directory ends with '/'
  std::size_t size = 0;
  std::time_t modified = 0;
  bool read_only = false;
};

/// Seconds since the epoch of a UTC date and time.
std::time_t utc_time(int year, int month, int day, int hour, int minute, int second);

/// A few files and subdirectories, each with its own size and modification time.
const std::vector<tree_entry>& dos_tree();

/// The bytes a tree file holds: `size` copies of a letter chosen by its path.
std::string tree_content(const tree_entry& entry);

/// Creates `entries` under `place`/`folder` with their sizes, contents, modes and times.
void make_tree(const temp_dir& place, const std::string& folder,
               const std::vector<tree_entry>& entries);

/// Runs `command` in `place`/`folder` (no shell), in UTC; fails the test unless it exits 0.
void run_in_folder(const temp_dir& place, const std::string& folder,
                   const std::vector<std::string>& command);

/// The bytes of the file at `path`.
std::string file_bytes(const std::string& path);

/// `bytes` as a source.
source_ptr source_of(const std::string& bytes);

/// DOS date and time words of a UTC time, as the tests run in UTC.
std::uint16_t dos_date_of(std::time_t when);
std::uint16_t dos_time_of(std::time_t when);

/// "PATH dir utf8 attributes date time size" of a record, numbers in hex.
std::string record_line(const archive_record& record);
/// The same line for what a tree entry should give, with `attributes` for it.
std::string expected_line(const tree_entry& entry, std::uint8_t attributes, bool utf8 = false);
/// The lines of every record, sorted, so that a tool's walk order does not matter.
std::vector<std::string> sorted_lines(const archive_listing& listing);

/// The result of running `reader` over `bytes`, with its listing and reason.
struct read_outcome {
  archive_read result = archive_read::failed;
  archive_listing listing;
  std::string reason;
};
read_outcome read_with(archive_reader reader, const std::string& bytes);

/// The CRC-32 (zlib's) of `bytes`, for the test's own header writers.
std::uint32_t zlib_crc32(const std::string& bytes);
/// Appends `value` as `count` little-endian bytes.
void append_le(std::string& out, std::uint64_t value, int count);

/// The program run in `place` with drive A: mounted from `mount` (a path below `place`, members
/// included), the tone off, and `arguments` for the DOS program.
program_result run_mounted(const temp_dir& place, const std::string& mount,
                           const std::vector<std::string>& arguments);
