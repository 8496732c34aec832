// ImageDisk (IMD) floppy images: a text header, then tracks of sector records, some stored as
// one fill byte. The disk is the sectors in cylinder, head, sector-number order, which needs
// every track to have the same sector count and size; missing tracks and sectors read as zeros.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/drives/container/container_io.h"

namespace {

constexpr std::uint64_t max_file_bytes = 16 << 20;  // far beyond any floppy
constexpr int max_size_code = 6;                    // 8192-byte sectors

struct imd_sector {
  int number = 0;
  std::uint32_t data = 0;  // where the sector's bytes start in the file
  int fill = -1;           // the byte a compressed sector repeats; -2 for no data
};

struct imd_track {
  std::vector<imd_sector> sectors;  // by sector number
};

struct imd_layout {
  std::vector<std::uint8_t> file;
  int heads = 0, cylinders = 0, sector_count = 0;
  std::size_t sector_bytes = 0;
  std::vector<int> track_at;  // cylinder * heads + head: index into tracks, or -1
  std::vector<imd_track> tracks;
};

class imd_image final : public disk_image {
 public:
  explicit imd_image(imd_layout layout) : layout_(std::move(layout)) {}
  std::uint64_t size() const override {
    return std::uint64_t(layout_.cylinders) * layout_.heads * layout_.sector_count *
           layout_.sector_bytes;
  }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  const char* kind() const override { return "imd"; }

 private:
  imd_layout layout_;  // immutable after opening, so reads need no lock
};

std::size_t imd_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, size());
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t sector = (offset + done) / layout_.sector_bytes;
    const std::size_t within = (offset + done) % layout_.sector_bytes;
    const std::size_t piece = std::min(length - done, layout_.sector_bytes - within);
    const int track = layout_.track_at[sector / layout_.sector_count];
    const imd_sector* record =
        track < 0 ? nullptr : &layout_.tracks[track].sectors[sector % layout_.sector_count];
    if (record == nullptr || record->fill == -2) {
      std::memset(bytes + done, 0, piece);
    } else if (record->fill >= 0) {
      std::memset(bytes + done, record->fill, piece);
    } else {
      std::memcpy(bytes + done, &layout_.file[record->data + within], piece);
    }
    done += piece;
  }
  return length;
}

// Reads one sector record at `at`; the reason when it is damaged, else empty.
std::string read_record(const imd_layout& layout, std::size_t sector_bytes, std::size_t& at,
                        imd_sector& sector) {
  const std::vector<std::uint8_t>& file = layout.file;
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
    sector.data = static_cast<std::uint32_t>(at);
    at += sector_bytes;
  }
  return "";
}

// Reads the track at `at` into `track`, with its cylinder, head, count and size code.
std::string read_track(imd_layout& layout, std::size_t& at, imd_track& track, int& cylinder,
                       int& head, int& size_code) {
  const std::vector<std::uint8_t>& file = layout.file;
  if (file.size() - at < 5) return "IMD file is cut short";
  cylinder = file[at + 1];
  const int head_byte = file[at + 2];
  const int count = file[at + 3];
  size_code = file[at + 4];
  at += 5;
  head = head_byte & 0x3F;
  if (head > 1) return "IMD head number is not valid";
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
  for (imd_sector& sector : track.sectors) {
    std::string damage = read_record(layout, std::size_t{128} << size_code, at, sector);
    if (!damage.empty()) return damage;
  }
  auto by_number = [](const imd_sector& a, const imd_sector& b) { return a.number < b.number; };
  std::sort(track.sectors.begin(), track.sectors.end(), by_number);
  auto same = [](const imd_sector& a, const imd_sector& b) { return a.number == b.number; };
  if (std::adjacent_find(track.sectors.begin(), track.sectors.end(), same) != track.sectors.end()) {
    return "IMD track numbers a sector twice";
  }
  return "";
}

struct placed_track {
  int cylinder, head;
  imd_track track;
};

// Reads the tracks from `at` to the end of the file; the reason when they cannot make a disk.
std::string read_tracks(imd_layout& layout, std::size_t at) {
  std::vector<placed_track> placed;
  int disk_size_code = -1;
  while (at < layout.file.size()) {
    placed_track next{};
    int size_code = 0;
    std::string damage = read_track(layout, at, next.track, next.cylinder, next.head, size_code);
    if (!damage.empty()) return damage;
    const int count = static_cast<int>(next.track.sectors.size());
    if (count == 0) continue;  // an unformatted track holds nothing to place
    if (disk_size_code < 0) {
      disk_size_code = size_code;
      layout.sector_count = count;
    } else if (size_code != disk_size_code || count != layout.sector_count) {
      return "IMD tracks differ in sector count or size";
    }
    layout.cylinders = std::max(layout.cylinders, next.cylinder + 1);
    layout.heads = std::max(layout.heads, next.head + 1);
    placed.push_back(std::move(next));
  }
  if (placed.empty()) return "IMD image holds no sectors";
  layout.sector_bytes = std::size_t{128} << disk_size_code;
  layout.track_at.assign(layout.cylinders * layout.heads, -1);
  for (placed_track& track : placed) {
    int& slot = layout.track_at[track.cylinder * layout.heads + track.head];
    if (slot >= 0) return "IMD track listed twice";
    slot = static_cast<int>(layout.tracks.size());
    layout.tracks.push_back(std::move(track.track));
  }
  return "";
}

}  // namespace

container_open open_imd(const container_file& file, std::unique_ptr<disk_image>& image,
                        std::string& reason) {
  char magic[4];
  if (!read_exact(file.fd, 0, magic, 4) || std::memcmp(magic, "IMD ", 4) != 0) {
    return container_open::not_container;
  }
  if (file.bytes > max_file_bytes) {
    reason = "IMD file is too large for a floppy image";
    return container_open::failed;
  }
  imd_layout layout;
  layout.file.resize(file.bytes);
  if (!read_exact(file.fd, 0, layout.file.data(), layout.file.size())) {
    reason = "IMD file cannot be read";
    return container_open::failed;
  }
  const auto end = std::find(layout.file.begin(), layout.file.end(), 0x1A);
  if (end == layout.file.end()) {
    reason = "IMD header has no end";
    return container_open::failed;
  }
  reason = read_tracks(layout, static_cast<std::size_t>(end - layout.file.begin()) + 1);
  if (!reason.empty()) return container_open::failed;
  // Everything the reads need is in memory now.
  image = std::make_unique<imd_image>(std::move(layout));
  return container_open::opened;
}
