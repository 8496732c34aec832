#include "platform/drives/cd/alcohol_image.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/printable.h"
#include "platform/drives/cd/cd_drive.h"

namespace {

const std::string prefix = "Alcohol image: ";
constexpr std::size_t header_bytes = 0x58;
constexpr std::size_t session_bytes = 24;
constexpr std::size_t track_bytes = 80;
constexpr std::size_t name_block_bytes = 16;
constexpr std::size_t max_name_bytes = 1024;
constexpr std::uint8_t first_lead_in_point = 0xA0;  // A0, A1, A2: the lead-in's own entries

// Reads `length` bytes at `offset` of the descriptor; false when it does not hold them.
bool read_block(const byte_source& file, std::uint64_t offset, std::uint8_t* out,
                std::size_t length) {
  return offset <= file.size() && file.size() - offset >= length &&
         file.read(offset, out, length) == length;
}

// The name at `offset`, one byte a character or UTF-16 (`wide`), up to its NUL; characters
// past U+007F are kept as UTF-8.
std::string name_at(const byte_source& file, std::uint64_t offset, bool wide) {
  std::uint8_t bytes[max_name_bytes];
  const std::size_t got = offset < file.size() ? file.read(offset, bytes, sizeof bytes) : 0;
  std::string name;
  for (std::size_t at = 0; at + (wide ? 2 : 1) <= got; at += wide ? 2 : 1) {
    const unsigned c = wide ? get_le16(bytes + at) : bytes[at];
    if (c == 0) break;
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | c >> 6);
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xE0 | c >> 12);
      name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return name;
}

// Whether the track block `block` is of a data track.
bool is_data(const std::uint8_t* block) {
  const int point = block[4];
  const int mode = block[0] & 0x0F;  // 9 audio; A-D Mode 1, Mode 2 and its forms; 2 a DVD's
  return point >= 1 && point < first_lead_in_point && mode != 0 && mode != 9;
}

// The data file's name as the track block `block` gives it.
bool data_file_of(const byte_source& file, const std::uint8_t* block, std::string& name,
                  std::string& reason) {
  std::uint8_t names[name_block_bytes];
  if (get_le32(block + 0x30) == 0 || !read_block(file, get_le32(block + 0x34), names, 16)) {
    reason = prefix + "the data track names no file";
    return false;
  }
  name = name_at(file, get_le32(names), names[4] != 0);
  if (name.empty()) {
    reason = prefix + "the data track names no file";
    return false;
  }
  return true;
}

}  // namespace

open_status alcohol_data_track(const byte_source& file, std::uint64_t& start_bytes,
                               std::uint32_t& sector_bytes, std::string& data_file,
                               std::string& reason) {
  std::uint8_t header[header_bytes];
  if (file.read(0, header, 16) != 16 || std::memcmp(header, "MEDIA DESCRIPTOR", 16) != 0) {
    return open_status::not_this_kind;
  }
  std::uint8_t session[session_bytes];
  if (!read_block(file, 0, header, header_bytes) || get_le16(header + 0x14) == 0 ||
      !read_block(file, get_le32(header + 0x50), session, session_bytes)) {
    reason = prefix + "session outside the file";
    return open_status::failed;
  }
  const std::uint64_t tracks_at = get_le32(session + 0x14);
  for (int i = 0; i < session[0x0A]; ++i) {
    std::uint8_t block[track_bytes];
    if (!read_block(file, tracks_at + std::uint64_t(i) * track_bytes, block, track_bytes)) {
      reason = prefix + "track outside the file";
      return open_status::failed;
    }
    if (!is_data(block)) continue;
    sector_bytes = get_le16(block + 0x10);
    start_bytes = get_le64(block + 0x28);
    return data_file_of(file, block, data_file, reason) ? open_status::opened : open_status::failed;
  }
  reason = prefix + "no data track";
  return open_status::failed;
}

namespace {

// The layout of the data track in `data` of `sector_bytes` (2048, 2352 or 2448) sectors;
// false when raw ones lack their sync and header.
bool track_layout(const byte_source& data, std::uint64_t start, std::uint32_t sector_bytes,
                  cd_track_layout& layout) {
  if (sector_bytes == cd_sector_bytes) {
    layout = {start, cd_sector_bytes, 0};
    return true;
  }
  return raw_track_layout(data, start, sector_bytes, layout);
}

// "*.mdf" stands for the descriptor's own name with that ending.
std::string resolved(const std::string& name, const placed_file& descriptor) {
  if (name.compare(0, 2, "*.") != 0 || descriptor.name.empty()) return name;
  const std::size_t dot = descriptor.name.rfind('.');
  return descriptor.name.substr(0, dot) + name.substr(1);
}

}  // namespace

open_status open_alcohol_image(const placed_file& file, std::unique_ptr<dos_drive>& drive,
                               std::string& reason) {
  std::uint64_t start = 0;
  std::uint32_t sector_bytes = 0;
  std::string name;
  const open_status found = alcohol_data_track(*file.source, start, sector_bytes, name, reason);
  if (found != open_status::opened) return found;
  if (sector_bytes != cd_sector_bytes && sector_bytes != raw_sector_bytes && sector_bytes != 2448) {
    reason = prefix + "data track of " + std::to_string(sector_bytes) + "-byte sectors is not read";
    return open_status::failed;
  }
  name = resolved(name, file);
  const std::string named = prefix + "data file " + printable_text(name) + ": ";
  if (name.compare(0, 2, "*.") == 0) {
    reason = named + "the descriptor's own name is not known";
    return open_status::failed;
  }
  placed_file data;
  std::string why;
  if (!file.place->open(name, data, why)) {
    reason = named + why;
    return open_status::failed;
  }
  if (data.source == nullptr) {
    reason = named + "not a regular file or block device";
    return open_status::failed;
  }
  cd_track_layout layout;
  const open_status status = track_layout(*data.source, start, sector_bytes, layout)
                                 ? open_cd_track(data.source, layout, drive, reason)
                                 : open_status::not_this_kind;
  if (status == open_status::not_this_kind) reason = named + "no ISO 9660 volume in its data track";
  return status == open_status::opened ? status : open_status::failed;
}
