#include "platform/drives/container/floppy_map.h"

#include <algorithm>
#include <cstring>

namespace {

struct placed_disk {
  floppy_disk disk;
  int cylinders = 0, heads = 0, per_track = 0, lowest = 0;
  // (cylinder * heads + head) * per_track + number - lowest: index into the recorded sectors
  // of the tracks, as track << 16 | sector, or -1 for a sector the image lacks.
  std::vector<std::int64_t> at;
};

class floppy_image final : public disk_image {
 public:
  floppy_image(placed_disk placed, const char* kind) : placed_(std::move(placed)), kind_(kind) {}
  std::uint64_t size() const override {
    return std::uint64_t(placed_.at.size()) * placed_.disk.sector_bytes;
  }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  const char* kind() const override { return kind_; }

 private:
  placed_disk placed_;  // immutable after opening, so reads need no lock
  const char* kind_;
};

std::size_t floppy_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  const std::uint64_t disk_bytes = size();
  if (offset >= disk_bytes) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, disk_bytes - offset));
  const std::size_t sector_bytes = placed_.disk.sector_bytes;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t sector = (offset + done) / sector_bytes;
    const std::size_t within = (offset + done) % sector_bytes;
    const std::size_t piece = std::min(length - done, sector_bytes - within);
    const std::int64_t where = placed_.at[sector];
    const floppy_sector* record =
        where < 0 ? nullptr : &placed_.disk.tracks[where >> 16].sectors[where & 0xFFFF];
    if (record == nullptr || record->fill == -2) {
      std::memset(bytes + done, 0, piece);
    } else if (record->fill >= 0) {
      std::memset(bytes + done, record->fill, piece);
    } else {
      std::memcpy(bytes + done, &placed_.disk.store[record->data + within], piece);
    }
    done += piece;
  }
  return length;
}

// The disk's extent: cylinders, heads and the range of sector numbers the tracks record.
bool measure(placed_disk& placed) {
  int highest = -1;
  placed.lowest = 256;
  for (const floppy_track& track : placed.disk.tracks) {
    if (track.sectors.empty()) continue;  // an unformatted track holds nothing to place
    placed.cylinders = std::max(placed.cylinders, track.cylinder + 1);
    placed.heads = std::max(placed.heads, track.head + 1);
    for (const floppy_sector& sector : track.sectors) {
      placed.lowest = std::min(placed.lowest, sector.number);
      highest = std::max(highest, sector.number);
    }
  }
  if (highest < 0) return false;
  placed.per_track = highest - placed.lowest + 1;
  return true;
}

}  // namespace

floppy_map_error make_floppy_image(floppy_disk disk, const char* kind,
                                   std::unique_ptr<disk_image>& image) {
  placed_disk placed;
  placed.disk = std::move(disk);
  if (!measure(placed)) return floppy_map_error::no_sectors;
  const std::size_t per_track = static_cast<std::size_t>(placed.per_track);
  placed.at.assign(std::size_t(placed.cylinders) * placed.heads * per_track, -1);
  std::vector<bool> track_seen(std::size_t(placed.cylinders) * placed.heads, false);
  const std::vector<floppy_track>& tracks = placed.disk.tracks;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (tracks[t].sectors.empty()) continue;
    const std::size_t slot = std::size_t(tracks[t].cylinder) * placed.heads + tracks[t].head;
    if (track_seen[slot]) return floppy_map_error::track_twice;
    track_seen[slot] = true;
    for (std::size_t s = 0; s < tracks[t].sectors.size(); ++s) {
      std::int64_t& at = placed.at[slot * per_track + tracks[t].sectors[s].number - placed.lowest];
      if (at >= 0) return floppy_map_error::sector_twice;
      at = static_cast<std::int64_t>(t) << 16 | static_cast<std::int64_t>(s);
    }
  }
  image = std::make_unique<floppy_image>(std::move(placed), kind);
  return floppy_map_error::none;
}
