#include "platform/drives/container/teledisk_image.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/floppy_map.h"
#include "platform/drives/container/teledisk_lzss.h"

namespace {

constexpr std::uint64_t max_file_bytes = 16 << 20;  // far beyond any floppy's image
constexpr std::size_t max_expanded_bytes = 16 << 20;
constexpr std::size_t max_store_bytes = 16 << 20;  // the sectors' bytes, once decoded
constexpr std::size_t header_bytes = 12;
constexpr std::size_t comment_header_bytes = 10;
constexpr int max_size_code = 6;              // 8192-byte sectors
constexpr int first_compressed_version = 20;  // earlier ones compressed another way
constexpr std::uint8_t end_of_tracks = 0xFF;
constexpr std::uint8_t no_data_flags = 0x30;  // skipped as unallocated, or no data field
const std::string prefix = "Teledisk image: ";

// CRC-16 of the polynomial 0xA097, most significant bit first, from 0.
std::uint16_t teledisk_crc(const std::uint8_t* bytes, std::size_t length) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= unsigned{bytes[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1;
  }
  return static_cast<std::uint16_t>(crc);
}

// The bytes after the header, and a place in them.
struct td_reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  bool has(std::size_t count) const { return bytes.size() - at >= count; }
};

// Repeated 2-byte patterns: pairs of a 16-bit count and the pattern.
bool expand_pattern(const std::uint8_t* data, std::size_t length, std::uint8_t* sector,
                    std::size_t sector_bytes) {
  std::size_t made = 0;
  for (std::size_t at = 0; at + 4 <= length; at += 4) {
    const std::size_t repeats = get_le16(data + at);
    if (repeats * 2 > sector_bytes - made) return false;
    for (std::size_t n = 0; n < repeats; ++n, made += 2)
      std::memcpy(sector + made, data + at + 2, 2);
  }
  return true;
}

// Run-length blocks: 0 and a count of literal bytes, or N and a count of repeats of 2N bytes.
bool expand_runs(const std::uint8_t* data, std::size_t length, std::uint8_t* sector,
                 std::size_t sector_bytes) {
  std::size_t made = 0;
  for (std::size_t at = 0; at + 2 <= length;) {
    const std::size_t kind = data[at], count = data[at + 1];
    at += 2;
    const std::size_t piece = kind == 0 ? count : 2 * kind;
    if (length - at < piece) return false;
    const std::size_t repeats = kind == 0 ? 1 : count;
    if (piece * repeats > sector_bytes - made) return false;
    for (std::size_t n = 0; n < repeats; ++n, made += piece) {
      std::memcpy(sector + made, data + at, piece);
    }
    at += piece;
  }
  return true;
}

// Reads the data block at the reader into `sector`; the reason when it is damaged.
std::string read_data(td_reader& in, std::uint8_t* sector, std::size_t sector_bytes) {
  if (!in.has(3)) return prefix + "cut short";
  const std::size_t length = get_le16(&in.bytes[in.at]);
  in.at += 2;
  if (length == 0 || !in.has(length)) return prefix + "cut short";
  const int encoding = in.bytes[in.at];
  const std::uint8_t* data = &in.bytes[in.at + 1];
  in.at += length;
  bool fits = true;
  if (encoding == 0) {
    fits = length - 1 <= sector_bytes;
    if (fits) std::memcpy(sector, data, length - 1);
  } else if (encoding == 1) {
    fits = expand_pattern(data, length - 1, sector, sector_bytes);
  } else if (encoding == 2) {
    fits = expand_runs(data, length - 1, sector, sector_bytes);
  } else {
    return prefix + "sector encoding " + std::to_string(encoding) + " is not valid";
  }
  return fits ? "" : prefix + "sector data overruns its sector";
}

// Reads one sector header and its data, if any, into `disk`, with its size code (-1 for a
// sector without data, whose size nothing needs); the reason when it is damaged.
std::string read_sector(td_reader& in, floppy_disk& disk, floppy_sector& sector, int& size_code) {
  if (!in.has(6)) return prefix + "cut short";
  const std::uint8_t* header = &in.bytes[in.at];
  in.at += 6;
  sector.number = header[2];
  size_code = -1;
  if (header[4] & no_data_flags) {
    sector.fill = -2;
    return "";
  }
  size_code = header[3];
  if (size_code > max_size_code) {
    return prefix + "sector size code " + std::to_string(size_code) + " is not valid";
  }
  const std::size_t sector_bytes = std::size_t{128} << size_code;
  if (disk.store.size() + sector_bytes > max_store_bytes) {
    return prefix + "holds more sectors than any floppy";
  }
  sector.data = disk.store.size();
  disk.store.resize(disk.store.size() + sector_bytes);
  return read_data(in, &disk.store[sector.data], sector_bytes);
}

// Reads the track at the reader; the reason when it is damaged. The first copy of a sector
// recorded twice is kept.
std::string read_track(td_reader& in, floppy_disk& disk, floppy_track& track, int& size_code) {
  if (!in.has(4)) return prefix + "cut short";
  const int count = in.bytes[in.at];
  track.cylinder = in.bytes[in.at + 1];
  track.head = in.bytes[in.at + 2] & 0x7F;  // the top bit marks a track of single density
  in.at += 4;
  if (track.head > 1) return prefix + "head number is not valid";
  for (int i = 0; i < count; ++i) {
    floppy_sector sector;
    int code = 0;
    std::string damage = read_sector(in, disk, sector, code);
    if (!damage.empty()) return damage;
    if (code >= 0 && size_code >= 0 && code != size_code) {
      return prefix + "sectors of mixed sizes";
    }
    if (code >= 0) size_code = code;
    bool again = false;
    for (const floppy_sector& earlier : track.sectors) again |= earlier.number == sector.number;
    if (!again) track.sectors.push_back(sector);
  }
  return "";
}

std::string read_tracks(td_reader& in, floppy_disk& disk) {
  int size_code = -1;
  while (true) {
    if (!in.has(1)) return prefix + "cut short";
    if (in.bytes[in.at] == end_of_tracks) break;
    floppy_track track;
    std::string damage = read_track(in, disk, track, size_code);
    if (!damage.empty()) return damage;
    disk.tracks.push_back(std::move(track));
  }
  if (size_code >= 0) disk.sector_bytes = std::size_t{128} << size_code;
  return "";
}

// The bytes after the header, expanded when the header says they are compressed.
std::string body_of(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& body) {
  if (file[0] == 'T') {
    body.assign(file.begin() + header_bytes, file.end());
    return "";
  }
  if (file[4] < first_compressed_version) {
    return prefix + "the compression of versions before 2.0 is not supported";
  }
  if (!teledisk_expand(file.data() + header_bytes, file.size() - header_bytes, max_expanded_bytes,
                       body)) {
    return prefix + "expands beyond any floppy";
  }
  return "";
}

std::string read_image(const std::vector<std::uint8_t>& file, floppy_disk& disk) {
  std::vector<std::uint8_t> body;
  std::string damage = body_of(file, body);
  if (!damage.empty()) return damage;
  td_reader in{body};
  if (file[7] & 0x80) {
    if (!in.has(comment_header_bytes)) return prefix + "cut short";
    const std::size_t comment_bytes = get_le16(&body[2]);
    in.at = comment_header_bytes;
    if (!in.has(comment_bytes)) return prefix + "comment runs past the end";
    in.at += comment_bytes;
  }
  return read_tracks(in, disk);
}

std::string map_refusal(floppy_map_error error) {
  switch (error) {
    case floppy_map_error::none:
      break;
    case floppy_map_error::no_sectors:
      return prefix + "holds no sectors";
    case floppy_map_error::track_twice:
      return prefix + "track listed twice";
    case floppy_map_error::sector_twice:
      return prefix + "track numbers a sector twice";
  }
  return "";
}

}  // namespace

open_status open_teledisk(const container_file& file, std::unique_ptr<disk_image>& image,
                          std::string& reason) {
  std::uint8_t header[header_bytes];
  const std::size_t got = read_at(file.fd, 0, header, header_bytes);
  if (got < 2 || (std::memcmp(header, "TD", 2) != 0 && std::memcmp(header, "td", 2) != 0)) {
    return open_status::not_this_kind;
  }
  // Two letters are a weak mark: the header's CRC confirms it before the file is read.
  if (got == header_bytes && get_le16(header + 10) != teledisk_crc(header, 10)) {
    reason = prefix + "header checksum wrong";
    return open_status::failed;
  }
  if (file.bytes > max_file_bytes) {
    reason = prefix + "too large for a floppy image";
    return open_status::failed;
  }
  std::vector<std::uint8_t> bytes(file.bytes);
  if (bytes.size() < header_bytes || !read_exact(file.fd, 0, bytes.data(), bytes.size())) {
    reason = prefix + "cut short";
    return open_status::failed;
  }
  floppy_disk disk;
  reason = read_image(bytes, disk);
  if (reason.empty()) reason = map_refusal(make_floppy_image(std::move(disk), "td0", image));
  return reason.empty() ? open_status::opened : open_status::failed;
}
