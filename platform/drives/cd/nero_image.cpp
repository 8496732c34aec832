#include "platform/drives/cd/nero_image.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/cd/cd_drive.h"

namespace {

const std::string prefix = "Nero image: ";
constexpr int max_chunks = 4096;                   // far more than sessions and tracks make
constexpr std::uint32_t max_list_bytes = 1 << 20;  // a track list of 99 tracks is a few KB
constexpr std::size_t dao_header_bytes = 22;       // size, catalogue number, TOC type, tracks
constexpr std::uint8_t audio_modes[] = {0x07, 0x10};

struct nero_track {
  std::uint32_t sector_bytes = 0;
  int mode = 0;
  std::uint64_t start = 0;  // of its data (index 1) in the file
};

struct chunk {
  char id[5] = {};
  std::uint64_t at = 0;  // of its data
  std::uint32_t bytes = 0;
};

// The chunks from the footer's offset to the end mark; false with `reason` when they run
// outside the file.
bool read_chunks(const byte_source& file, std::uint64_t at, std::uint64_t end,
                 std::vector<chunk>& chunks, std::string& reason) {
  for (int n = 0; n < max_chunks; ++n) {
    std::uint8_t head[8];
    if (at > end || end - at < 8 || file.read(at, head, 8) != 8) {
      reason = prefix + "chunk outside the file";
      return false;
    }
    chunk next;
    std::memcpy(next.id, head, 4);
    next.at = at + 8;
    next.bytes = get_be32(head + 4);
    if (std::memcmp(next.id, "END!", 4) == 0) return true;
    if (next.bytes > end - next.at) {
      reason = prefix + "chunk outside the file";
      return false;
    }
    chunks.push_back(next);
    at = next.at + next.bytes;
  }
  reason = prefix + "too many chunks";
  return false;
}

// The tracks of a disc-at-once list; `wide` for DAOX's 64-bit offsets.
bool dao_tracks(const std::uint8_t* data, std::size_t bytes, bool wide,
                std::vector<nero_track>& tracks, std::string& reason) {
  const std::size_t entry_bytes = wide ? 42 : 30;
  if (bytes < dao_header_bytes) return false;
  const int first = data[20], last = data[21];
  if (last < first) return true;
  const std::size_t count = static_cast<std::size_t>(last - first + 1);
  if ((bytes - dao_header_bytes) / entry_bytes < count) {
    reason = prefix + "track list does not fit its chunk";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = data + dao_header_bytes + i * entry_bytes;
    nero_track track;
    track.sector_bytes = get_be(entry + 12, 2);
    track.mode = entry[14];
    track.start = wide ? get_be64(entry + 26) : get_be32(entry + 22);
    tracks.push_back(track);
  }
  return true;
}

// The sector size a track-at-once entry's mode stands for; 0 for one not known.
std::uint32_t tao_sector_bytes(std::uint32_t mode) {
  switch (mode) {
    case 0x00:
    case 0x02:
      return 2048;
    case 0x03:
      return 2336;
    case 0x05:
    case 0x06:
    case 0x07:
      return 2352;
    case 0x0F:
    case 0x10:
    case 0x11:
      return 2448;
    default:
      return 0;
  }
}

// The tracks of a track-at-once list; `wide` for ETN2's 64-bit offsets and lengths.
void tao_tracks(const std::uint8_t* data, std::size_t bytes, bool wide,
                std::vector<nero_track>& tracks) {
  const std::size_t entry_bytes = wide ? 32 : 20;
  for (std::size_t at = 0; bytes - at >= entry_bytes; at += entry_bytes) {
    nero_track track;
    track.start = wide ? get_be64(data + at) : get_be32(data + at);
    track.mode = static_cast<int>(get_be32(data + at + (wide ? 16 : 8)));
    track.sector_bytes = tao_sector_bytes(static_cast<std::uint32_t>(track.mode));
    tracks.push_back(track);
  }
}

// The tracks of the first track list among `chunks`.
bool tracks_of(const byte_source& file, const std::vector<chunk>& chunks,
               std::vector<nero_track>& tracks, std::string& reason) {
  for (const char* kind : {"DAOX", "DAOI", "ETN2", "ETNF"}) {
    for (const chunk& found : chunks) {
      if (std::memcmp(found.id, kind, 4) != 0) continue;
      if (found.bytes > max_list_bytes) {
        reason = prefix + "track list too large";
        return false;
      }
      std::vector<std::uint8_t> data(found.bytes);
      if (file.read(found.at, data.data(), data.size()) != data.size()) {
        reason = prefix + "chunk outside the file";
        return false;
      }
      if (kind[0] == 'D')
        return dao_tracks(data.data(), data.size(), kind[3] == 'X', tracks, reason);
      tao_tracks(data.data(), data.size(), kind[3] == '2', tracks);
      return true;
    }
  }
  reason = prefix + "no track list";
  return false;
}

// Whether `track` holds data, and where its user data lies.
bool data_layout(const byte_source& file, const nero_track& track, cd_track_layout& layout) {
  for (std::uint8_t audio : audio_modes) {
    if (track.mode == audio) return false;
  }
  if (track.sector_bytes == cd_sector_bytes || track.sector_bytes == 2336) {
    layout = {track.start, track.sector_bytes, track.sector_bytes == 2336 ? 8u : 0u};
    return true;
  }
  // An audio track of raw sectors has no sync pattern; a data track must.
  return (track.sector_bytes == raw_sector_bytes || track.sector_bytes == 2448) &&
         raw_track_layout(file, track.start, track.sector_bytes, layout);
}

}  // namespace

open_status nero_data_track(const byte_source& file, cd_track_layout& layout, std::string& reason) {
  const std::uint64_t size = file.size();
  std::uint8_t footer[12];
  if (size < 12 || file.read(size - 12, footer, 12) != 12) return open_status::not_this_kind;
  std::uint64_t start = 0, end = 0;
  if (std::memcmp(footer, "NER5", 4) == 0) {
    start = get_be64(footer + 4);
    end = size - 12;
  } else if (std::memcmp(footer + 4, "NERO", 4) == 0) {
    start = get_be32(footer + 8);
    end = size - 8;
  } else {
    return open_status::not_this_kind;
  }
  std::vector<chunk> chunks;
  std::vector<nero_track> tracks;
  if (!read_chunks(file, start, end, chunks, reason) || !tracks_of(file, chunks, tracks, reason)) {
    return open_status::failed;
  }
  for (const nero_track& track : tracks) {
    if (track.start >= end) {
      reason = prefix + "track outside the file";
      return open_status::failed;
    }
    if (data_layout(file, track, layout)) return open_status::opened;
  }
  reason = prefix + "no data track";
  return open_status::failed;
}

open_status open_nero_image(const source_ptr& file, std::unique_ptr<dos_drive>& drive,
                            std::string& reason) {
  cd_track_layout layout;
  const open_status found = nero_data_track(*file, layout, reason);
  if (found != open_status::opened) return found;
  const open_status status = open_cd_track(file, layout, drive, reason);
  if (status == open_status::not_this_kind) reason = prefix + "data track holds no ISO 9660 volume";
  return status == open_status::opened ? status : open_status::failed;
}
