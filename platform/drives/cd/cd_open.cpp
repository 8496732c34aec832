// Opening an image as a CD drive. The image, and any file a cue sheet names, is only ever
// opened for reading.
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/printable.h"
#include "platform/drives/cd/cd_drive.h"
#include "platform/drives/cd/cue_sheet.h"

namespace {

constexpr std::uint64_t first_descriptor_sector = 16;
// A volume has a handful of descriptors; a long run of them is a damaged or crafted image.
constexpr int max_descriptors = 64;
constexpr std::uint8_t primary_type = 1;
constexpr std::uint8_t terminator_type = 255;
constexpr std::size_t root_record_offset = 156;

bool is_descriptor(const std::uint8_t* sector) {
  return std::memcmp(sector + 1, "CD001", 5) == 0;
}

// True when the file holds a volume descriptor at sector 16 as `layout` lays sectors out.
bool has_descriptor(const byte_source& file, const cd_track_layout& layout) {
  std::uint8_t sector[cd_sector_bytes];
  const std::uint64_t offset =
      layout.start_bytes + first_descriptor_sector * layout.sector_bytes + layout.data_offset;
  return file.read(offset, sector, sizeof sector) == sizeof sector && is_descriptor(sector);
}

// A plain image, or a raw one told by the sync pattern of its sector 16.
bool bare_layout(const byte_source& file, cd_track_layout& layout) {
  layout = {0, cd_sector_bytes, 0};
  if (has_descriptor(file, layout)) return true;
  std::uint8_t header[16];
  std::uint32_t data_offset = 0;
  if (file.read(first_descriptor_sector * raw_sector_bytes, header, sizeof header) !=
          sizeof header ||
      !raw_sector_mode(header, data_offset)) {
    return false;
  }
  layout = {0, raw_sector_bytes, data_offset};
  return has_descriptor(file, layout);
}

// Walks the volume descriptors to the primary one and opens the drive over its root.
open_status open_volume(std::unique_ptr<cd_source> source, std::unique_ptr<dos_drive>& drive,
                        std::string& reason) {
  std::uint8_t sector[cd_sector_bytes];
  for (int i = 0; i < max_descriptors; ++i) {
    if (source->read(first_descriptor_sector + i, 1, sector) != 1 || !is_descriptor(sector)) break;
    if (sector[0] == terminator_type) break;
    if (sector[0] != primary_type) continue;
    if (get_le16(sector + 128) != cd_sector_bytes) {
      reason = "logical block size is not 2048";
      return open_status::failed;
    }
    const std::uint8_t* root = sector + root_record_offset;
    const cd_extent extent{get_le32(root + 2) + root[1], get_le32(root + 10)};
    drive = cd_drive::open(std::move(source), extent, reason);
    return drive != nullptr ? open_status::opened : open_status::failed;
  }
  reason = "no primary volume descriptor";
  return open_status::failed;
}

open_status open_layout(source_ptr file, const cd_track_layout& layout,
                        std::unique_ptr<dos_drive>& drive, std::string& reason) {
  auto source = std::make_unique<cd_source>(make_raw_image(std::move(file)), layout);
  return open_volume(std::move(source), drive, reason);
}

open_status open_cue(const std::string& text, const source_place& place,
                     std::unique_ptr<dos_drive>& drive, std::string& reason) {
  cue_data_track track;
  if (!parse_cue(text, track, reason)) return open_status::failed;
  const std::string named = "cue sheet names " + printable_text(track.file) + ": ";
  placed_file data;
  std::string why;
  if (!place.open(track.file, data, why)) {
    reason = named + why;
    return open_status::failed;
  }
  if (data.source == nullptr) {
    reason = named + "not a regular file or block device";
    return open_status::failed;
  }
  if (!has_descriptor(*data.source, track.layout)) {
    reason = named + "no ISO 9660 volume in its data track";
    return open_status::failed;
  }
  return open_layout(data.source, track.layout, drive, reason);
}

}  // namespace

open_status open_cd_track(const source_ptr& file, const cd_track_layout& layout,
                          std::unique_ptr<dos_drive>& drive, std::string& reason) {
  if (!has_descriptor(*file, layout)) return open_status::not_this_kind;
  return open_layout(file, layout, drive, reason);
}

open_status open_cd_image(const source_ptr& source, const source_place& place,
                          std::unique_ptr<dos_drive>& drive, std::string& reason) {
  cd_track_layout layout;
  if (bare_layout(*source, layout)) return open_layout(source, layout, drive, reason);
  const std::uint64_t size = source->size();
  if (size > max_cue_bytes) return open_status::not_this_kind;
  std::string text(static_cast<std::size_t>(size), '\0');
  text.resize(source->read(0, text.data(), text.size()));
  if (!looks_like_cue(text)) return open_status::not_this_kind;
  return open_cue(text, place, drive, reason);
}
