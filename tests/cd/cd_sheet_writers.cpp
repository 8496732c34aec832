#include "tests/cd/cd_sheet_writers.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string hex_byte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
  return text;
}

// One [Entry] of the table of contents: a point with its address given as a sector, written
// both as minutes, seconds and frames (150 sectors on, as the disc counts them) and as is.
std::string entry(int index, int point, int control, long sector) {
  const long address = sector + 150;
  return "[Entry " + std::to_string(index) + "]\nSession=1\nPoint=" + hex_byte(point) +
         "\nADR=0x01\nControl=" + hex_byte(control) +
         "\nTrackNo=0\nAMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=0\nPMin=" +
         std::to_string(address / 4500) + "\nPSec=" + std::to_string(address / 75 % 60) +
         "\nPFrame=" + std::to_string(address % 75) + "\nPLBA=" + std::to_string(sector) + "\n";
}

}  // namespace

std::string clonecd_sheet(const std::vector<disc_track>& tracks, long total_sectors, bool entries) {
  const int count = static_cast<int>(tracks.size());
  std::string sheet =
      "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=" + std::to_string(entries ? count + 3 : 0) +
      "\r\nSessions=1\r\nDataTracksScrambled=0\r\nCDTextLength=0\r\n"
      "[Session 1]\r\nPreGapMode=" +
      std::to_string(tracks.empty() ? 0 : tracks[0].mode) + "\r\nPreGapSubC=0\r\n";
  std::string body;
  if (entries) {
    const int first_control = !tracks.empty() && tracks[0].mode != 0 ? 4 : 0;
    body += entry(0, 0xA0, first_control, 1 * 4500 - 150);  // the first track: 1
    body += entry(1, 0xA1, first_control, count * 4500 - 150);
    body += entry(2, 0xA2, first_control, total_sectors);
    for (int i = 0; i < count; ++i) {
      body += entry(3 + i, i + 1, tracks[i].mode != 0 ? 4 : 0, tracks[i].start_sector);
    }
  }
  for (int i = 0; i < count; ++i) {
    body += "[TRACK " + std::to_string(i + 1) + "]\nMODE=" + std::to_string(tracks[i].mode) +
            "\nINDEX 1=" + std::to_string(tracks[i].start_sector) + "\n";
  }
  // CloneCD ends its lines with CR LF; the sheet's first part shows that, its rest the bare
  // line feeds other tools write.
  return sheet + body;
}

namespace {

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

std::string chunk(const char* id, const std::string& data) {
  std::string out = id;
  put_be(out, data.size(), 4);
  return out + data;
}

// The cue chunk: for each track, index 0 and index 1 at its first sector (no pregaps), and
// the lead-out; each entry a mode/control byte, track, index, a zero, and a sector address.
std::string cue_chunk(const std::vector<nero_track>& tracks, bool wide) {
  std::string data;
  long sector = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const char control = tracks[t].mode == 0x07 ? '\x01' : '\x41';
    for (int index : {0, 1}) {
      data += control;
      data += static_cast<char>(t + 1);
      data += static_cast<char>(index);
      data += '\0';
      put_be(data, static_cast<std::uint32_t>(sector), 4);
    }
    sector += static_cast<long>(tracks[t].sectors.size() / tracks[t].sector_bytes);
  }
  data += "\x01\xAA\x01";
  data += '\0';
  put_be(data, static_cast<std::uint64_t>(sector), 4);
  return chunk(wide ? "CUEX" : "CUES", data);
}

std::string dao_chunk(const std::vector<nero_track>& tracks, bool wide) {
  std::string entries;
  std::uint64_t offset = 0;
  for (const nero_track& track : tracks) {
    entries += std::string(12, '\0');  // no ISRC
    put_be(entries, static_cast<std::uint64_t>(track.sector_bytes), 2);
    entries += static_cast<char>(track.mode);
    entries += '\0';
    put_be(entries, 1, 2);
    const std::uint64_t end = offset + track.sectors.size();
    for (std::uint64_t at : {offset, offset, end}) put_be(entries, at, wide ? 8 : 4);
    offset = end;
  }
  std::string head;
  const std::size_t size = 22 + entries.size();
  put_be(head, size, 4);
  head += std::string(14, '\0');  // no catalogue number
  put_be(head, tracks.empty() || tracks[0].mode == 0x07 ? 0 : 1, 2);
  head += '\x01';
  head += static_cast<char>(tracks.size());
  return chunk(wide ? "DAOX" : "DAOI", head + entries);
}

std::string tao_chunk(const std::vector<nero_track>& tracks, bool wide) {
  std::string entries;
  std::uint64_t offset = 0;
  long sector = 0;
  for (const nero_track& track : tracks) {
    put_be(entries, offset, wide ? 8 : 4);
    put_be(entries, track.sectors.size(), wide ? 8 : 4);
    put_be(entries, static_cast<std::uint64_t>(track.mode), 4);
    put_be(entries, static_cast<std::uint64_t>(sector), 4);
    put_be(entries, 0, wide ? 8 : 4);
    offset += track.sectors.size();
    sector += static_cast<long>(track.sectors.size() / track.sector_bytes);
  }
  return chunk(wide ? "ETN2" : "ETNF", entries);
}

}  // namespace

std::string nero_image(const std::vector<nero_track>& tracks, nero_form form) {
  const bool wide = form == nero_form::dao_new || form == nero_form::tao_new;
  const bool dao = form == nero_form::dao_old || form == nero_form::dao_new;
  std::string image;
  for (const nero_track& track : tracks) image += track.sectors;
  const std::uint64_t chunks_at = image.size();
  if (dao) image += cue_chunk(tracks, wide);
  image += dao ? dao_chunk(tracks, wide) : tao_chunk(tracks, wide);
  std::string session;
  put_be(session, tracks.size(), 4);
  image += chunk("SINF", session);
  image += chunk("MTYP", std::string("\0\0\0\x01", 4));
  image += chunk("END!", "");
  image += wide ? "NER5" : "NERO";
  put_be(image, chunks_at, wide ? 8 : 4);
  return image;
}

std::string with_subchannel(const std::string& raw) {
  std::string out;
  for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) {
    out += raw.substr(at, 2352) + std::string(96, '\0');
  }
  return out;
}

namespace {

void put_le(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// One 80-byte track block: mode, subchannels, control, TNO, point, its address, the extra
// block, sector size, start sector and offset, and the file-name block.
std::string track_block(int mode, int point, int sector_bytes, long start_sector,
                        std::uint64_t start_offset, std::size_t extra_at, std::size_t names_at) {
  std::string block(80, '\0');
  block[0] = static_cast<char>(mode);
  block[1] = sector_bytes == 2448 ? 8 : 0;
  block[2] = static_cast<char>((mode & 0x0F) == 9 ? 0x10 : 0x14);
  block[4] = static_cast<char>(point);
  const long address = start_sector + 150;
  block[9] = static_cast<char>(address / 4500);
  block[10] = static_cast<char>(address / 75 % 60);
  block[11] = static_cast<char>(address % 75);
  if (point < 0xA0) {
    put_le(block, 0x0C, extra_at, 4);
    put_le(block, 0x10, static_cast<std::uint64_t>(sector_bytes), 2);
    block[0x12] = 0x02;
    put_le(block, 0x24, static_cast<std::uint64_t>(start_sector), 4);
    put_le(block, 0x28, start_offset, 8);
    put_le(block, 0x30, 1, 4);
    put_le(block, 0x34, names_at, 4);
  }
  return block;
}

}  // namespace

std::string alcohol_descriptor(const std::vector<alcohol_track>& tracks,
                               const std::string& data_file, bool wide, std::string& data) {
  const std::size_t count = tracks.size(), blocks = count + 3;
  const std::size_t session_at = 0x58, tracks_at = session_at + 24;
  const std::size_t extras_at = tracks_at + blocks * 80, names_at = extras_at + count * 8;
  const std::size_t name_at = names_at + 16;
  std::string mds(name_at, '\0');
  mds.replace(0, 16, "MEDIA DESCRIPTOR");
  mds[0x10] = 1;
  mds[0x11] = 3;
  put_le(mds, 0x14, 1, 2);  // one session
  put_le(mds, 0x50, session_at, 4);
  long total = 0;
  for (const alcohol_track& track : tracks) total += track.sectors.size() / track.sector_bytes;
  put_le(mds, session_at, static_cast<std::uint64_t>(-150) & 0xFFFFFFFF, 4);
  put_le(mds, session_at + 4, static_cast<std::uint64_t>(total), 4);
  put_le(mds, session_at + 8, 1, 2);
  mds[session_at + 0x0A] = static_cast<char>(blocks);
  mds[session_at + 0x0B] = 3;
  put_le(mds, session_at + 0x0C, 1, 2);
  put_le(mds, session_at + 0x0E, count, 2);
  put_le(mds, session_at + 0x14, tracks_at, 4);
  const int first_mode = count > 0 ? tracks[0].mode : 0xA9;
  std::string table = track_block(first_mode, 0xA0, 0, 1 * 4500 - 150, 0, 0, 0) +
                      track_block(first_mode, 0xA1, 0, long(count) * 4500 - 150, 0, 0, 0) +
                      track_block(first_mode, 0xA2, 0, total, 0, 0, 0);
  data.clear();
  long sector = 0;
  for (std::size_t i = 0; i < count; ++i) {
    table += track_block(tracks[i].mode, static_cast<int>(i + 1), tracks[i].sector_bytes, sector,
                         data.size(), extras_at + i * 8, names_at);
    put_le(mds, extras_at + i * 8 + 4,
           tracks[i].sectors.size() / static_cast<std::size_t>(tracks[i].sector_bytes), 4);
    sector += static_cast<long>(tracks[i].sectors.size() / tracks[i].sector_bytes);
    data += tracks[i].sectors;
  }
  mds.replace(tracks_at, table.size(), table);
  put_le(mds, names_at, name_at, 4);
  mds[names_at + 4] = wide ? 1 : 0;
  for (char c : data_file) {
    mds += c;
    if (wide) mds += '\0';
  }
  mds += wide ? std::string(2, '\0') : std::string(1, '\0');
  return mds;
}
