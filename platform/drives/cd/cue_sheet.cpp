#include "platform/drives/cd/cue_sheet.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/printable.h"

namespace {

constexpr int frames_per_second = 75;

struct cue_track {
  std::string number;
  std::string mode;
  int file = -1;          // index into the files named so far
  long first_index = -1;  // frames from the file's start: where the track begins
  long index_one = -1;    // frames: where its data begins
};

struct cue_file {
  std::string name;
  std::string type;
};

struct cue_contents {
  std::vector<cue_file> files;
  std::vector<cue_track> tracks;
};

std::string upper(std::string word) {
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return word;
}

void skip_blanks(const std::string& line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
}

// The next word, or the text between double quotes when it starts with one.
std::string next_word(const std::string& line, std::size_t& at) {
  skip_blanks(line, at);
  std::size_t start = at;
  if (at < line.size() && line[at] == '"') {
    std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) end = line.size();
    at = end < line.size() ? end + 1 : end;
    return line.substr(start + 1, end - start - 1);
  }
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}

// The number of 1 to `most` digits at `at`, moving past them; -1 when there are none.
long digits(const std::string& text, std::size_t& at, std::size_t most) {
  long value = 0;
  std::size_t start = at;
  while (at < text.size() && at - start < most && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
  }
  return at == start ? -1 : value;
}

// "mm:ss:ff" as a frame count, or -1.
long frames_of(const std::string& text) {
  std::size_t at = 0;
  const long minutes = digits(text, at, 4);
  if (minutes < 0 || at >= text.size() || text[at++] != ':') return -1;
  const long seconds = digits(text, at, 2);
  if (seconds < 0 || at >= text.size() || text[at++] != ':') return -1;
  const long frames = digits(text, at, 2);
  if (frames < 0 || at != text.size() || seconds >= 60 || frames >= frames_per_second) return -1;
  return (minutes * 60 + seconds) * frames_per_second + frames;
}

bool read_line(cue_contents& cue, const std::string& line, std::string& reason) {
  std::size_t at = 0;
  const std::string command = upper(next_word(line, at));
  if (command == "FILE") {
    cue_file file;
    file.name = next_word(line, at);
    file.type = upper(next_word(line, at));
    cue.files.push_back(file);
  } else if (command == "TRACK") {
    if (cue.files.empty()) {
      reason = "cue sheet has a TRACK before any FILE";
      return false;
    }
    cue_track track;
    track.number = next_word(line, at);
    track.mode = upper(next_word(line, at));
    track.file = static_cast<int>(cue.files.size()) - 1;
    cue.tracks.push_back(track);
  } else if (command == "INDEX" && !cue.tracks.empty()) {
    const std::string number = next_word(line, at);
    const long frames = frames_of(next_word(line, at));
    if (frames < 0) {
      reason = "cue sheet has a bad INDEX time";
      return false;
    }
    cue_track& track = cue.tracks.back();
    if (track.first_index < 0) track.first_index = frames;
    if (number == "01" || number == "1") track.index_one = frames;
  }
  return true;
}

bool track_layout(const std::string& mode, cd_track_layout& layout) {
  if (mode == "MODE1/2048") {
    layout = {0, cd_sector_bytes, 0};
  } else if (mode == "MODE1/2352") {
    layout = {0, raw_sector_bytes, mode1_data_offset};
  } else if (mode == "MODE2/2352") {
    layout = {0, raw_sector_bytes, mode2_data_offset};
  } else {
    return false;
  }
  return true;
}

// The sector size of a track as stored, for counting the bytes of the tracks before it.
std::uint64_t stored_sector_bytes(const std::string& mode) {
  cd_track_layout layout;
  return track_layout(mode, layout) ? layout.sector_bytes : raw_sector_bytes;
}

}  // namespace

bool looks_like_cue(const std::string& text) {
  if (text.empty() || text.size() > max_cue_bytes) return false;
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
  const std::size_t end = text.find_first_of("\r\n", at);
  const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
  std::size_t word_at = 0;
  const std::string command = upper(next_word(line, word_at));
  static const char* const commands[] = {"REM",   "FILE",      "CATALOG",    "TITLE",
                                         "TRACK", "PERFORMER", "SONGWRITER", "CDTEXTFILE"};
  for (const char* known : commands) {
    if (command == known) return true;
  }
  return false;
}

bool parse_cue(const std::string& text, cue_data_track& track, std::string& reason) {
  cue_contents cue;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (!read_line(cue, text.substr(at, end - at), reason)) return false;
    at = end + 1;
  }
  std::size_t data = 0;
  while (data < cue.tracks.size() && cue.tracks[data].mode == "AUDIO") ++data;
  if (data == cue.tracks.size()) {
    reason = "cue sheet names no data track";
    return false;
  }
  const cue_track& chosen = cue.tracks[data];
  const cue_file& file = cue.files[chosen.file];
  if (!track_layout(chosen.mode, track.layout)) {
    reason = "cue sheet's data track is " + printable_text(chosen.mode) + ", which is not read";
    return false;
  }
  if (file.type != "BINARY") {
    reason = "cue sheet's data track is not in a BINARY file";
    return false;
  }
  if (chosen.index_one < 0) {
    reason = "cue sheet gives the data track no INDEX 01";
    return false;
  }
  // The tracks before it in the same file, each at its own sector size.
  std::uint64_t offset_bytes = 0;
  long position = 0;
  std::uint64_t sector_bytes = 0;
  for (std::size_t i = 0; i <= data; ++i) {
    const cue_track& before = cue.tracks[i];
    if (before.file != chosen.file || before.first_index < 0) continue;
    if (sector_bytes == 0) sector_bytes = stored_sector_bytes(before.mode);
    if (before.first_index < position) {
      reason = "cue sheet's track times go backwards";
      return false;
    }
    offset_bytes += static_cast<std::uint64_t>(before.first_index - position) * sector_bytes;
    position = before.first_index;
    sector_bytes = stored_sector_bytes(before.mode);
  }
  if (chosen.index_one < position) {
    reason = "cue sheet's track times go backwards";
    return false;
  }
  offset_bytes +=
      static_cast<std::uint64_t>(chosen.index_one - position) * track.layout.sector_bytes;
  track.file = file.name;
  track.layout.start_bytes = offset_bytes;
  return true;
}
