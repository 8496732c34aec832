#include "platform/drives/cd/clonecd_sheet.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/base/printable.h"
#include "platform/drives/cd/cd_drive.h"

namespace {

const std::string prefix = "CloneCD sheet: ";
constexpr std::uint8_t data_control = 0x04;  // in an entry's control nibble: a data track
// A CD holds under 100 minutes of 75 sectors a second; a start past this is no real track.
constexpr long long max_start_sector = 100LL * 60 * 75;

std::string lower(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return word;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A decimal or 0x-prefixed hexadecimal number, perhaps negative; false when `text` is none
// or too long to be a field of the sheet.
bool number_of(const std::string& text, long long& value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  const bool hex = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
  if (hex) at += 2;
  if (at == text.size() || text.size() - at > 9) return false;
  value = 0;
  for (; at < text.size(); ++at) {
    const char c = static_cast<char>(text[at] | 0x20);
    const int digit = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                    : -1;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (negative) value = -value;
  return true;
}

// The sheet's sections by lower-case name, each its keys (lower case) and values.
using section = std::map<std::string, std::string>;

std::vector<std::pair<std::string, section>> sections_of(const std::string& text) {
  std::vector<std::pair<std::string, section>> sections;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({lower(trimmed(line.substr(1, line.size() - 2))), {}});
    } else if (const std::size_t equals = line.find('=');
               equals != std::string::npos && !sections.empty()) {
      sections.back().second[lower(trimmed(line.substr(0, equals)))] =
          trimmed(line.substr(equals + 1));
    }
  }
  return sections;
}

// The value of `key` in `fields` as a number; false when it is missing or no number.
bool field(const section& fields, const char* key, long long& value) {
  const auto found = fields.find(key);
  return found != fields.end() && number_of(found->second, value);
}

bool start_from_entries(const std::vector<std::pair<std::string, section>>& sections,
                        long long& start) {
  long long best_point = 100;
  for (const auto& [name, fields] : sections) {
    long long point = 0, control = 0, lba = 0;
    if (name.compare(0, 6, "entry ") != 0 || !field(fields, "point", point) ||
        !field(fields, "control", control) || !field(fields, "plba", lba)) {
      continue;
    }
    if (point >= 1 && point < best_point && (control & data_control) != 0) {
      best_point = point;
      start = lba;
    }
  }
  return best_point < 100;
}

bool start_from_tracks(const std::vector<std::pair<std::string, section>>& sections,
                       long long& start) {
  long long best_track = 100;
  for (const auto& [name, fields] : sections) {
    long long track = 0, mode = 0;
    if (name.compare(0, 6, "track ") != 0 || !number_of(trimmed(name.substr(6)), track) ||
        !field(fields, "mode", mode) || mode == 0 || track >= best_track) {
      continue;
    }
    best_track = track;
    if (!field(fields, "index 1", start)) start = 0;
  }
  return best_track < 100;
}

}  // namespace

bool looks_like_clonecd(const std::string& text) {
  if (text.empty() || text.size() > max_clonecd_sheet_bytes) return false;
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
  const std::size_t end = text.find_first_of("\r\n", at);
  return lower(trimmed(text.substr(at, end == std::string::npos ? end : end - at))) == "[clonecd]";
}

bool clonecd_data_track(const std::string& text, std::uint64_t& start_sector, std::string& reason) {
  const auto sections = sections_of(text);
  long long start = 0;
  if (!start_from_entries(sections, start) && !start_from_tracks(sections, start)) {
    reason = prefix + "no data track";
    return false;
  }
  if (start < 0 || start > max_start_sector) {
    reason = prefix + "data track starts at sector " + std::to_string(start) + ", outside any disc";
    return false;
  }
  start_sector = static_cast<std::uint64_t>(start);
  return true;
}

namespace {

// The image beside a sheet: its name with .img for the sheet's ending, in either case.
std::string image_name(const placed_file& sheet) {
  const std::size_t dot = sheet.name.rfind('.');
  const std::string stem = dot == std::string::npos ? sheet.name : sheet.name.substr(0, dot);
  for (const char* ending : {".img", ".IMG", ".Img"}) {
    if (sheet.place->holds(stem + ending)) return stem + ending;
  }
  return stem + ".img";
}

}  // namespace

open_status open_clonecd_image(const placed_file& file, std::unique_ptr<dos_drive>& drive,
                               std::string& reason) {
  const std::uint64_t size = file.source->size();
  if (size > max_clonecd_sheet_bytes) return open_status::not_this_kind;
  // The first line tells a sheet; only then is the rest worth reading.
  char head[64];
  const std::size_t head_bytes = file.source->read(0, head, sizeof head);
  if (!looks_like_clonecd(std::string(head, head_bytes) + "\n")) return open_status::not_this_kind;
  std::string text(static_cast<std::size_t>(size), '\0');
  text.resize(file.source->read(0, text.data(), text.size()));
  if (!looks_like_clonecd(text)) return open_status::not_this_kind;
  std::uint64_t start_sector = 0;
  if (!clonecd_data_track(text, start_sector, reason)) return open_status::failed;
  if (file.name.empty()) {
    reason = prefix + "its own name is not known, so neither is its image's";
    return open_status::failed;
  }
  const std::string name = image_name(file);
  const std::string named = prefix + "image " + printable_text(name) + ": ";
  placed_file image;
  std::string why;
  if (!file.place->open(name, image, why)) {
    reason = named + why;
    return open_status::failed;
  }
  cd_track_layout layout;
  if (image.source == nullptr) {
    reason = named + "not a regular file or block device";
    return open_status::failed;
  }
  const open_status status =
      raw_track_layout(*image.source, start_sector * raw_sector_bytes, raw_sector_bytes, layout)
          ? open_cd_track(image.source, layout, drive, reason)
          : open_status::not_this_kind;
  if (status == open_status::not_this_kind) reason = named + "no ISO 9660 volume in its data track";
  if (status != open_status::opened) return open_status::failed;
  return status;
}
