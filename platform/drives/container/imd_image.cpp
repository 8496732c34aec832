#include "platform/drives/container/imd_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/drives/container/container_io.h"
#include "platform/drives/container/floppy_map.h"

namespace {

constexpr std::uint64_t max_file_bytes = 16 << 20;  // far beyond any floppy
constexpr int max_size_code = 6;                    // 8192-byte sectors

// Reads one sector record at `at`; the reason when it is damaged, else empty.
std::string read_record(const std::vector<std::uint8_t>& file, std::size_t sector_bytes,
                        std::size_t& at, floppy_sector& sector) {
  if (at >= file.size()) return "IMD file is cut short";
  const int type = file[at++];
  if (type > 8) return "IMD sector record type " + std::to_string(type) + " is not valid";
  if (type == 0) {
    sector.fill = -2;
  } else if (type % 2 == 0) {
    if (at >= file.size()) return "IMD file is cut short";
    sector.fill = file[at++];
  } else {
    if (file.size() - at < sector_bytes) return "IMD file is cut short";
    sector.data = at;
    at += sector_bytes;
  }
  return "";
}

// Reads the track at `at` into `track`, with its size code.
std::string read_track(const std::vector<std::uint8_t>& file, std::size_t& at, floppy_track& track,
                       int& size_code) {
  if (file.size() - at < 5) return "IMD file is cut short";
  track.cylinder = file[at + 1];
  const int head_byte = file[at + 2];
  const int count = file[at + 3];
  size_code = file[at + 4];
  at += 5;
  track.head = head_byte & 0x3F;
  if (track.head > 1) return "IMD head number is not valid";
  if (size_code == 0xFF) return "IMD tracks of mixed sector sizes are not supported";
  if (size_code > max_size_code)
    return "IMD sector size code " + std::to_string(size_code) + " is not valid";
  // The cylinder and head maps only restate what the sector IDs say; the LBA view ignores them.
  const std::size_t maps =
      count * (1 + ((head_byte & 0x80) ? 1 : 0) + ((head_byte & 0x40) ? 1 : 0));
  if (file.size() - at < maps) return "IMD file is cut short";
  track.sectors.resize(count);
  for (int i = 0; i < count; ++i) track.sectors[i].number = file[at + i];
  at += maps;
  for (floppy_sector& sector : track.sectors) {
    std::string damage = read_record(file, std::size_t{128} << size_code, at, sector);
    if (!damage.empty()) return damage;
  }
  return "";
}

// Reads the tracks from `at` to the end of the file; the reason when they cannot make a disk.
std::string read_tracks(floppy_disk& disk, std::size_t at) {
  int disk_size_code = -1;
  std::size_t sector_count = 0;
  while (at < disk.store.size()) {
    floppy_track next;
    int size_code = 0;
    std::string damage = read_track(disk.store, at, next, size_code);
    if (!damage.empty()) return damage;
    if (next.sectors.empty()) continue;  // an unformatted track holds nothing to place
    if (disk_size_code < 0) {
      disk_size_code = size_code;
      sector_count = next.sectors.size();
    } else if (size_code != disk_size_code || next.sectors.size() != sector_count) {
      return "IMD tracks differ in sector count or size";
    }
    disk.tracks.push_back(std::move(next));
  }
  if (disk_size_code >= 0) disk.sector_bytes = std::size_t{128} << disk_size_code;
  return "";
}

}  // namespace

open_status open_imd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  char magic[4];
  if (!read_exact(file.fd, 0, magic, 4) || std::memcmp(magic, "IMD ", 4) != 0) {
    return open_status::not_this_kind;
  }
  if (file.bytes > max_file_bytes) {
    reason = "IMD file is too large for a floppy image";
    return open_status::failed;
  }
  floppy_disk disk;
  disk.store.resize(file.bytes);
  if (!read_exact(file.fd, 0, disk.store.data(), disk.store.size())) {
    reason = "IMD file cannot be read";
    return open_status::failed;
  }
  const auto end = std::find(disk.store.begin(), disk.store.end(), 0x1A);
  if (end == disk.store.end()) {
    reason = "IMD header has no end";
    return open_status::failed;
  }
  reason = read_tracks(disk, static_cast<std::size_t>(end - disk.store.begin()) + 1);
  if (!reason.empty()) return open_status::failed;
  // Everything the reads need is in memory now.
  switch (make_floppy_image(std::move(disk), "imd", image)) {
    case floppy_map_error::none:
      return open_status::opened;
    case floppy_map_error::no_sectors:
      reason = "IMD image holds no sectors";
      break;
    case floppy_map_error::track_twice:
      reason = "IMD track listed twice";
      break;
    case floppy_map_error::sector_twice:
      reason = "IMD track numbers a sector twice";
      break;
  }
  return open_status::failed;
}
