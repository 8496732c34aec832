// Making FAT images for the tests with the real tools (mkfs.fat, mtools, sfdisk), and damaging
// them on purpose. Each image lives in a test's temporary directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/dos_drive.h"
#include "tests/run_program.h"

/// The environment the tools run in: UTC, and mtools reading a private configuration.
std::vector<std::string> tool_environment(const temp_dir& place);

/// Runs `command` (no shell) with `input` on its standard input; fails the test unless it
/// exits with status 0.
void run_tool(const temp_dir& place, const std::vector<std::string>& command,
              const std::string& input = "");

/// A date and time as mcopy -m takes them from the host file (in UTC, which the tools use).
struct file_time {
  int year = 1994, month = 5, day = 6, hour = 13, minute = 23, second = 40;
};

/// A FAT image under construction: `path` is the image file, `target` what mtools' -i takes
/// (the file, or "file@@OFFSET" for a partition).
class fat_image {
 public:
  /// Formats a new image of `kib` KiB with mkfs.fat and `options` (such as {"-F", "12"}).
  fat_image(const temp_dir& place, const std::string& name, int kib,
            const std::vector<std::string>& options);
  /// The volume at byte `offset` of an existing image (a partition), already formatted.
  fat_image(const temp_dir& place, const std::string& path, std::uint64_t offset);

  const std::string& path() const { return path_; }

  /// Copies a file of `size` bytes (mostly zeros) to `dos_path` ("::/GAMES/FOO.COM" style,
  /// without the "::"), dated `time`.
  void add_file(const std::string& dos_path, std::size_t size = 100, file_time time = {});
  /// Copies a file holding `bytes` to `dos_path`, dated `time`.
  void add_file_holding(const std::string& dos_path, const std::string& bytes, file_time time = {});
  void add_directory(const std::string& dos_path);
  void remove(const std::string& dos_path);
  /// mattrib with `change` such as "+h" or "+s".
  void set_attribute(const std::string& dos_path, const std::string& change);

 private:
  void mtool(const std::string& tool, std::vector<std::string> arguments);

  const temp_dir& place_;
  std::string path_;
  std::string target_;
  int serial_ = 0;
};

/// The image file's bytes.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

/// Little-endian fields of 1 to 8 bytes of an image held in memory.
std::uint64_t get_le(const std::string& bytes, std::size_t offset, int size);
void put_le(std::string& bytes, std::size_t offset, int size, std::uint64_t value);

/// What the tests need to know of a volume's layout to damage it, read from its boot sector.
struct test_layout {
  std::size_t fat_offset = 0;  // the first FAT
  std::size_t fat_bytes = 0;   // one FAT
  int fat_count = 0;
  std::size_t data_offset = 0;  // cluster 2
  std::size_t cluster_bytes = 0;
  int fat_bits = 0;
};
test_layout layout_of(const std::string& bytes, std::size_t volume_offset = 0);

/// Sets the FAT entry of `cluster` in every copy of the FAT.
void set_fat_entry(std::string& bytes, const test_layout& layout, std::uint32_t cluster,
                   std::uint32_t value);
std::uint32_t fat_entry(const std::string& bytes, const test_layout& layout, std::uint32_t cluster);
/// The byte offset of the directory entry named `fcb_name` (11 bytes, "GAMES      "), the
/// first at a 32-byte boundary after `from`; fails the test when there is none.
std::size_t entry_offset(const std::string& bytes, const std::string& fcb_name,
                         std::size_t from = 0);
/// The first cluster recorded in the directory entry at `offset`.
std::uint32_t entry_cluster(const std::string& bytes, std::size_t offset);

/// A record as a search delivers it.
struct found_entry {
  std::string name;
  unsigned attribute;
  std::uint16_t time;
  std::uint16_t date;
  std::uint64_t size;
};

/// Every record a search for `pattern` delivers on `drive`, mounted as `letter` in a drive
/// table of its own.
std::vector<found_entry> search_drive(std::unique_ptr<dos_drive> drive, char letter,
                                      const std::string& pattern, unsigned mask = 0x16);
/// Every record a search for `pattern` delivers on the image's drive (open_fat_image, mounted
/// as A: in a drive table of its own); empty, with a test failure, when the image does not open.
std::vector<found_entry> search(const std::string& image, const std::string& pattern,
                                unsigned mask = 0x16, int partition = 0);
/// The names of search()'s records.
std::vector<std::string> names(const std::string& image, const std::string& pattern,
                               unsigned mask = 0x16, int partition = 0);
/// Why open_fat_image refuses the image, or "opened".
std::string open_error(const std::string& image, int partition = 0);

/// A 20 MiB MBR disk: partition 1 a 2 MiB FAT12 volume at sector 2048 (type `first_type`),
/// partition 2 an 8 MiB FAT16 volume (type 0x06), partition 3 an extended partition (type 0x05)
/// holding logical partition 5, an 8 MiB FAT16 volume (type 0x0E).
struct test_disk {
  std::string path;
  std::uint64_t offsets[3];  // bytes: partitions 1, 2 and 5
};
test_disk make_partitioned_disk(const temp_dir& place, const std::string& first_type = "1");
