#include "app/host/json_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/host/dos_arguments.h"
#include "app/host/failure_report.h"
#include "app/host/json_text.h"
#include "platform/base/cp437.h"
#include "platform/base/write_all.h"
#include "platform/dta.h"
#include "platform/kernel/listing_key.h"
#include "scan/limits.h"

namespace {

class discarding_output : public output_device {
 public:
  int write(const char* /*bytes*/, std::size_t /*size*/) override { return 0; }
  // Buffered, so that the dropped bytes cost one call a block, not one a character.
  bool is_terminal() override { return false; }
};

void append_field(std::string& out, const char* name, std::string_view utf8) {
  out += ",\"";
  out += name;
  out += "\":";
  append_json_string(out, utf8);
}

// DOS text, as the program holds it, in UTF-8.
std::string dos_text(const std::string& bytes) {
  return cp437_to_utf8(bytes.data(), bytes.size());
}

}  // namespace

std::unique_ptr<output_device> make_discarding_output() {
  return std::make_unique<discarding_output>();
}

int refuse_json_arguments(const std::vector<char*>& typed) {
  const argument_reading reading =
      read_as_program(std::vector<std::string>(typed.begin(), typed.end()));
  if (reading == argument_reading::help) {
    std::fprintf(stderr,
                 "twinspot: --json needs a drive/pathspec or /S, and at most three DOS "
                 "arguments; try 'twinspot --help'\n");
    return 2;
  }
  if (reading != argument_reading::wild_path) return 0;
  std::fprintf(stderr, "twinspot: wild-card characters are not allowed: %s\n",
               printable_path(typed[0]).c_str());
  return 2;
}

const mounted_drive* json_report::mounted_at(char letter) const {
  for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at) {
    if (at->letter == letter) return &*at;
  }
  return nullptr;
}

// Where a script finds the file: the host path, or the image and the path inside it.
void json_report::append_location(std::string& out, const std::string& dos_path) {
  entry_location location = drives_.locate(dos_path.c_str());
  if (location.drive == nullptr) return;
  const mounted_drive* mounted = mounted_at(location.letter);
  std::string stored = location.drive->stored_path(*location.listing, location.index);
  if (mounted == nullptr || stored.empty()) return;
  bool valid = true;
  if (mounted->kind == "host") {
    append_field(out, "host", utf8_or_replaced(stored, valid));
    if (!valid) append_field(out, "host_hex", hex_bytes(stored));
    return;
  }
  append_field(out, "image", utf8_or_replaced(mounted->path, valid));
  append_field(out, "kind", mounted->kind);
  out += ",\"layers\":[";
  for (std::size_t i = 0; i < mounted->layers.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, mounted->layers[i]);
  }
  out += ']';
  if (mounted->partition > 0) out += ",\"partition\":" + std::to_string(mounted->partition);
  // Names stored in code page 437 always have a UTF-8 form; stored UTF-8 that is not valid
  // keeps its bytes beside the replaced text.
  valid = true;
  const bool utf8 = location.drive->stored_in_utf8(*location.listing, location.index);
  std::string inside = utf8 ? utf8_or_replaced(stored, valid) : dos_text(stored);
  append_field(out, "path", (inside[0] == '/' ? "::" : "::/") + inside);
  if (!valid) append_field(out, "path_hex", hex_bytes(stored));
}

void json_report::append_file(std::string& out, const std::string& dos_path,
                              const find_record& record) {
  out += "{\"dos\":";
  append_json_string(out, dos_text(dos_path));
  out += ",\"size\":" + std::to_string(record.size);
  append_field(out, "time", dos_time_text(record.date, record.time));
  append_field(out, "attributes", attribute_letters(record.attribute));
  append_location(out, dos_path);
  out += '}';
}

std::string json_report::line_of(const twin_pair& pair) {
  const find_record& com = pair.com_record;
  const find_record& exe = pair.exe_record;
  std::string out = "{\"dir\":";
  append_json_string(out, dos_text(pair.directory));
  out += ",\"com\":";
  append_file(out, pair.com_path, com);
  out += ",\"exe\":";
  append_file(out, pair.exe_path, exe);
  out += ",\"newer\":\"";
  out += newer_of(com.date, com.time, exe.date, exe.time);
  out += "\"}\n";
  return out;
}

// A probe is a search for one exact NAME.EXE; it is a twin probe when a COM search in another
// area, of the same directory, has just delivered NAME.COM.
void json_report::search_started(const live_search& probe, const char* pattern, int result,
                                 const search_failure& /*failure*/) {
  if (result != 0) return;
  const char* name = dos_name_part(pattern);
  std::size_t length = std::strlen(name);
  const std::size_t extension = sizeof twin_extension - 1;
  if (length < extension + 2 || name[length - extension - 1] != '.' ||
      std::strcmp(name + length - extension, twin_extension) != 0 ||
      std::strpbrk(name, "*?") != nullptr) {
    return;
  }
  for (const live_search& live : watch_.searches()) {
    if (!live.com_search || live.area == nullptr || live.area == probe.area ||
        live.prefix != probe.prefix) {
      continue;
    }
    char com_name[13];
    std::memcpy(com_name, live.area + dta_name_offset, 12);
    com_name[12] = '\0';
    if (std::strlen(com_name) != length || std::memcmp(com_name, name, length - extension) != 0) {
      continue;
    }
    twin_pair pair{live.directory, live.prefix + com_name, pattern, live.area, probe.area, {}, {}};
    dta_load(live.area, pair.com_record);
    dta_load(probe.area, pair.exe_record);
    // A host directory reads sizes and dates only now; a file gone by then has no pair.
    if (watch_.get_details(pair.com_path.c_str(), pair.com_record) != 0 ||
        watch_.get_details(pair.exe_path.c_str(), pair.exe_record) != 0) {
      return;
    }
    pair_found(pair);
    return;
  }
}

void json_report::pair_found(const twin_pair& pair) {
  if (held_ != nullptr) {
    *held_ += line_of(pair);
    return;
  }
  int error = write_report_line(fd_, line_of(pair));
  if (error == 0) return;
  std::fprintf(stderr, "twinspot: write error: %s\n", std::strerror(error));
  std::exit(1);
}

int write_report_line(int fd, const std::string& line) {
  return write_all(fd, line.data(), line.size());
}
