#include "tests/container/td0_writer.h"

#include <algorithm>

namespace {

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

bool all_one_pattern(const std::string& data) {
  if (data.size() % 2 != 0) return false;
  for (std::size_t i = 2; i < data.size(); ++i) {
    if (data[i] != data[i - 2]) return false;
  }
  return true;
}

// Blocks of literals, and 2-byte patterns repeated four times or more as repeat blocks.
std::string run_blocks(const std::string& data) {
  std::string out;
  std::size_t literal_from = 0, at = 0;
  auto flush = [&](std::size_t end) {
    while (literal_from < end) {
      const std::size_t piece = std::min<std::size_t>(255, end - literal_from);
      out += '\0';
      out += static_cast<char>(piece);
      out += data.substr(literal_from, piece);
      literal_from += piece;
    }
  };
  while (at + 2 <= data.size()) {
    std::size_t repeats = 1;
    while (repeats < 255 && at + 2 * repeats + 2 <= data.size() &&
           data.compare(at + 2 * repeats, 2, data, at, 2) == 0) {
      ++repeats;
    }
    if (repeats < 4) {
      ++at;
      continue;
    }
    flush(at);
    out += '\1';
    out += static_cast<char>(repeats);
    out += data.substr(at, 2);
    at += 2 * repeats;
    literal_from = at;
  }
  flush(data.size());
  return out;
}

std::string data_block(const td0_sector& sector, int serial) {
  int encoding = sector.encoding;
  if (encoding < 0) encoding = all_one_pattern(sector.data) ? 1 : serial % 2 == 0 ? 0 : 2;
  std::string block(1, static_cast<char>(encoding));
  if (encoding == 0) {
    block += sector.data;
  } else if (encoding == 1) {
    // Two pairs where the sector splits evenly, to show that more than one may follow.
    const std::size_t halves = sector.data.size() % 4 == 0 ? 2 : 1;
    for (std::size_t h = 0; h < halves; ++h) {
      put16(block, static_cast<unsigned>(sector.data.size() / 2 / halves));
      block += sector.data.substr(0, 2);
    }
  } else {
    block += run_blocks(sector.data);
  }
  std::string out;
  put16(out, static_cast<unsigned>(block.size()));
  return out + block;
}

std::string body_of(const std::vector<td0_track>& tracks, const td0_options& options) {
  std::string body;
  if (!options.comment.empty()) {
    std::string fields;
    put16(fields, static_cast<unsigned>(options.comment.size()));
    fields += std::string("\x5A\x05\x0E\x0C\x22\x38", 6);  // 1990-06-14 12:34:56
    const unsigned crc = td0_crc(fields + options.comment);
    put16(body, crc);
    body += fields + options.comment;
  }
  int serial = 0;
  for (const td0_track& track : tracks) {
    std::string header;
    header += static_cast<char>(track.sectors.size());
    header += static_cast<char>(track.cylinder);
    header += static_cast<char>(track.head);
    body += header + static_cast<char>(td0_crc(header) & 0xFF);
    for (const td0_sector& sector : track.sectors) {
      body += static_cast<char>(track.cylinder);
      body += static_cast<char>(track.head);
      body += static_cast<char>(sector.number);
      body += static_cast<char>(sector.size_code);
      body += static_cast<char>(sector.flags);
      body += static_cast<char>(td0_crc(sector.data) & 0xFF);
      if ((sector.flags & 0x30) == 0) body += data_block(sector, serial++);
    }
  }
  body += '\xFF';
  return body;
}

}  // namespace

unsigned td0_crc(const std::string& bytes) {
  unsigned crc = 0;
  for (unsigned char byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= 0xA097;
    }
  }
  return crc;
}

std::vector<td0_track> td0_floppy_tracks(const std::string& raw) {
  constexpr int sectors = 18, sector_bytes = 512;
  std::vector<td0_track> tracks;
  for (int cylinder = 0; cylinder < 80; ++cylinder) {
    for (int head = 0; head < 2; ++head) {
      td0_track track{cylinder, head, {}};
      for (int i = 0; i < sectors; ++i) {
        const int number = 1 + (i * 7) % sectors;  // interleave 7: 1, 8, 15, 4, ...
        const std::size_t lba = (std::size_t(cylinder) * 2 + head) * sectors + number - 1;
        track.sectors.push_back({number, 2, 0, raw.substr(lba * sector_bytes, sector_bytes)});
      }
      tracks.push_back(track);
    }
  }
  return tracks;
}

std::string td0_file(const std::vector<td0_track>& tracks, const td0_options& options) {
  std::string header = options.compressed ? "td" : "TD";
  header += '\0';  // the first volume of a set
  header += '\0';
  header += static_cast<char>(options.version);
  header += '\x02';  // 500 kbit/s
  header += '\x04';  // a 3.5-inch drive
  header += static_cast<char>(options.comment.empty() ? 0 : 0x80);
  header += '\0';  // every sector kept, allocated or not
  header += '\x02';
  put16(header, td0_crc(header));
  const std::string body = body_of(tracks, options);
  return header + (options.compressed ? td0_compress(body) : body);
}
