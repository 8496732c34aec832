#include "tests/cd/cd_sheet_writers.h"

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
