#include "platform/drives/container/chd_track.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/printable.h"
#include "platform/drives/container/chd_codecs.h"
#include "platform/drives/container/container_io.h"

namespace {

constexpr std::uint64_t frame_bytes = 2448;
constexpr int max_metadata_entries = 1024;
constexpr std::uint32_t max_metadata_bytes = 1 << 16;
constexpr std::uint64_t track_padding = 4;  // each track's frames are stored in fours

class chd_track_image final : public disk_image {
 public:
  chd_track_image(std::unique_ptr<disk_image> frames, std::uint64_t first, std::uint64_t count,
                  std::uint32_t sector_bytes)
      : frames_(std::move(frames)), first_(first), count_(count), sector_bytes_(sector_bytes) {}
  std::uint64_t size() const override { return count_ * sector_bytes_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size()) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size() - offset));
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < length;) {
      const std::uint64_t sector = (offset + done) / sector_bytes_;
      const std::uint64_t within = (offset + done) % sector_bytes_;
      const std::size_t piece = std::min<std::uint64_t>(length - done, sector_bytes_ - within);
      const std::uint64_t at = (first_ + sector) * frame_bytes + within;
      const std::size_t got = frames_->read(at, bytes + done, piece);
      if (got < piece) return done + got;
      done += piece;
    }
    return length;
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size()) return;
    length = std::min(length, size() - offset);
    const std::uint64_t first = offset / sector_bytes_,
                        last = (offset + length - 1) / sector_bytes_;
    frames_->will_need((first_ + first) * frame_bytes, (last - first + 1) * frame_bytes);
  }
  const char* kind() const override { return chd_cd_kind; }

 private:
  std::unique_ptr<disk_image> frames_;
  std::uint64_t first_, count_;
  std::uint32_t sector_bytes_;
};

// The text of each CD track entry in the metadata chain, in chain order.
bool track_entries(const byte_source& file, std::uint64_t at, std::vector<std::string>& tracks) {
  bool cd = false;
  for (int count = 0; at != 0 && count < max_metadata_entries; ++count) {
    std::uint8_t header[16];
    if (file.read(at, header, sizeof header) != sizeof header) return cd;
    const std::uint32_t kind = get_be32(header);
    const std::uint32_t length = get_be32(header + 4) & 0xFFFFFF;
    if (kind == chd_tag("CHT2") || kind == chd_tag("CHTR") || kind == chd_tag("CHCD")) {
      cd = true;
      std::string text(std::min(length, max_metadata_bytes), '\0');
      text.resize(file.read(at + 16, text.data(), text.size()));
      tracks.push_back(kind == chd_tag("CHCD") ? std::string() : text.c_str());
    }
    at = get_be64(header + 8);
  }
  return cd;
}

// The value of `key` ("FRAMES") in a track entry "TRACK:1 TYPE:MODE1_RAW ... FRAMES:300 ...".
std::string field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + ":");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  return text.substr(start, text.find(' ', start) - start);
}

std::uint64_t number(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > UINT32_MAX) return value;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The bytes a sector of `type` keeps in its frame: 2352 raw, 2048 without sync, header and
// error codes; 0 for an audio track or a form the CD reader does not take.
std::uint32_t sector_bytes_of(const std::string& type) {
  if (type == "MODE1_RAW" || type == "MODE2_RAW") return 2352;
  if (type == "MODE1" || type == "MODE2_FORM1") return 2048;
  return 0;
}

}  // namespace

bool chd_holds_cd(const byte_source& file, std::uint64_t metadata_offset) {
  std::vector<std::string> tracks;
  return track_entries(file, metadata_offset, tracks);
}

std::string open_chd_track(const byte_source& file, std::uint64_t metadata_offset,
                           std::unique_ptr<disk_image> frames, std::unique_ptr<disk_image>& track) {
  std::vector<std::string> tracks;
  track_entries(file, metadata_offset, tracks);
  std::uint64_t first = 0;
  for (const std::string& entry : tracks) {
    if (entry.empty()) return "CHD image: CD track table of the old form not supported";
    const std::string type = field(entry, "TYPE");
    std::uint64_t count = number(field(entry, "FRAMES"));
    std::uint64_t start = first;
    first += (count + track_padding - 1) / track_padding * track_padding;
    if (type == "AUDIO") continue;
    const std::uint32_t sector_bytes = sector_bytes_of(type);
    if (sector_bytes == 0) {
      return "CHD image: CD track of type " + printable_text(type) + " not supported";
    }
    // A pregap stored with the track ("V" for a pregap of data) comes before its first sector.
    const std::uint64_t pregap = number(field(entry, "PREGAP"));
    if (field(entry, "PGTYPE").compare(0, 1, "V") == 0 && pregap <= count) {
      start += pregap;
      count -= pregap;
    }
    if (start > frames->size() / frame_bytes || count > frames->size() / frame_bytes - start) {
      return "CHD image: CD track lies outside the image";
    }
    track = std::make_unique<chd_track_image>(std::move(frames), start, count, sector_bytes);
    return "";
  }
  return "CHD image: the CD holds no data track";
}
