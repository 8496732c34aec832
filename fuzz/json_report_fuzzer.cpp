// The --json report over names taken from the input: each line of the input names one entry of
// a ZIP archive (every other one flagged UTF-8), the archive is mounted as A:, and every file of
// it is reported as a pair. Whatever bytes the names hold, every line must be strict UTF-8 (RFC
// 3629: nothing above U+10FFFF, no surrogate, no overlong form), strict JSON (RFC 8259), one
// object ended by a line feed, with no control character left raw.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/host/json_report.h"
#include "app/host/service_watch.h"
#include "fuzz/fuzz_input.h"
#include "platform/base/byte_order.h"
#include "platform/drives/archive/archive_open.h"
#include "platform/kernel/drive_table.h"

namespace {

constexpr std::size_t max_names = 64;
constexpr std::size_t max_name_bytes = 255;

void put16(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A central directory alone, with its end record: all the drive reads.
std::vector<unsigned char> archive_of(const std::vector<std::string>& names) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    put32(out, 0x02014b50);
    put16(out, 0x031E);  // made on Unix
    put16(out, 20);
    put16(out, i % 2 == 1 ? 0x0800 : 0);  // the UTF-8 flag
    put16(out, 0);
    put16(out, 0x6000);                    // 12:00:00
    put16(out, (14 << 9) | (5 << 5) | 6);  // 1994-05-06
    put32(out, 0);
    put32(out, 1);
    put32(out, 1);
    put16(out, static_cast<unsigned>(names[i].size()));
    for (int field = 0; field < 4; ++field) put16(out, 0);
    put32(out, 0x81A40000);  // -rw-r--r--
    put32(out, 0);
    out.insert(out.end(), names[i].begin(), names[i].end());
  }
  const auto central_bytes = static_cast<std::uint32_t>(out.size());
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<unsigned>(names.size()));
  put16(out, static_cast<unsigned>(names.size()));
  put32(out, central_bytes);
  put32(out, 0);
  put16(out, 0);
  return out;
}

// The length of the well-formed UTF-8 sequence at `at`, by RFC 3629's table; 0 when none.
std::size_t sequence_length(const unsigned char* at, std::size_t left) {
  static const unsigned char forms[][5] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  for (const auto& form : forms) {
    if (at[0] < form[0] || at[0] > form[1]) continue;
    if (form[4] > left) return 0;
    if (form[4] > 1 && (at[1] < form[2] || at[1] > form[3])) return 0;
    for (std::size_t i = 2; i < form[4]; ++i) {
      if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    }
    return form[4];
  }
  return 0;
}

// Checks `text` is strict UTF-8 with no C0, DEL or C1 control in it.
void check_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(bytes + at, text.size() - at);
    FUZZ_CHECK(length != 0);
    FUZZ_CHECK(bytes[at] >= 0x20 && bytes[at] != 0x7F);
    FUZZ_CHECK(!(bytes[at] == 0xC2 && bytes[at + 1] <= 0x9F));
    at += length;
  }
}

// A strict JSON reader that only says whether the text is one value.
class json_reader {
 public:
  explicit json_reader(const std::string& text) : text_(text) {}
  bool whole_value() { return value(0) && at_ == text_.size(); }

 private:
  bool value(int depth) {
    if (depth > 16 || at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return members(depth, '}', true);
    if (c == '[') return members(depth, ']', false);
    if (c == '"') return string();
    for (const char* word : {"true", "false", "null"}) {
      if (text_.compare(at_, std::strlen(word), word) == 0) return (at_ += std::strlen(word), true);
    }
    return number();
  }
  bool members(int depth, char close, bool keyed) {
    ++at_;
    if (at_ < text_.size() && text_[at_] == close) return (++at_, true);
    for (;;) {
      if (keyed && !(string() && at_ < text_.size() && text_[at_++] == ':')) return false;
      if (!value(depth + 1) || at_ >= text_.size()) return false;
      const char next = text_[at_++];
      if (next == close) return true;
      if (next != ',') return false;
    }
  }
  bool string() {
    if (at_ >= text_.size() || text_[at_++] != '"') return false;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_++])))
            return false;
        }
      } else if (std::strchr("\"\\/bfnrt", escaped) == nullptr || escaped == '\0') {
        return false;
      }
    }
    return false;
  }
  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) return false;
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    return at_ > start;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

void check_line(const std::string& line) {
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  const std::string object = line.substr(0, line.size() - 1);
  FUZZ_CHECK(object.find('\n') == std::string::npos);
  check_utf8(object);
  FUZZ_CHECK(object[0] == '{');
  FUZZ_CHECK(json_reader(object).whole_value());
}

// Reports every file below `listing` (DOS path `path`, ending in '\') as a pair with itself.
void report_files(json_report& report, dos_drive& drive, const listing_ptr& listing,
                  const std::string& path, int depth) {
  if (listing == nullptr || depth > 8) return;
  for (const dos_entry& entry : listing->entries) {
    if (entry.name[0] == '.') continue;
    const std::string named = path + entry.name;
    if (entry.attribute & attribute_directory) {
      report_files(report, drive, open_component(drive, listing, entry.name), named + "\\",
                   depth + 1);
      continue;
    }
    find_record record{};
    record.size = entry.size;
    record.date = entry.date;
    record.time = entry.time;
    record.attribute = entry.attribute;
    const twin_pair pair{path, named, named, nullptr, nullptr, record, record};
    check_line(report.line_of(pair));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> names;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at <= input.size() && names.size() < max_names;) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    if (end > at) names.push_back(input.substr(at, std::min(end - at, max_name_bytes)));
    at = end + 1;
  }
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  if (open_zip_archive(make_memory_source(archive_of(names)), drive, reason) !=
      open_status::opened) {
    return 0;
  }
  dos_drive* zip = drive.get();
  drive_table drives;
  drives.mount('A', std::move(drive));
  // The image's own name holds the characters a terminal acts on, too.
  service_watch watch(drives);
  json_report report(watch, drives, {{'A', "zip", "fuzz\x1B[0m\xC2\x9B.zip", 0, {"zip"}}}, -1);
  report_files(report, *zip, zip->open_root(), "A:\\", 0);
  return 0;
}
