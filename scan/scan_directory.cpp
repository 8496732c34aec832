#include <cinttypes>
#include <cstring>

#include "scan/scan.h"

namespace {

constexpr unsigned files_mask = attribute_hidden | attribute_system;
constexpr unsigned entries_mask = attribute_hidden | attribute_system | attribute_directory;

// FOO.COM -> FOO.EXE, keeping everything up to the extension. Returns -1 for a name too short
// to end in COM.
int make_twin_name(char* twin_name, const char* com_name) {
  std::size_t length = std::strlen(com_name);
  if (length < 3 || length > 12) return -1;
  std::memcpy(twin_name, com_name, length - 3);
  std::memcpy(twin_name + length - 3, twin_extension, sizeof twin_extension);
  return 0;
}

void list_entry(int width, const char* path, const find_record& record) {
  int hour = record.time >> 11;
  const char* suffix = "am";
  if (hour >= 13) {
    hour -= 12;
    suffix = "pm";
  } else if (hour == 12) {
    suffix = "pm";
  }
  put_format("%-*s  %7" PRIu64 "  %2d-%02d-%02d %2d:%02d %s", width, path, record.size,
             (record.date >> 5) & 0x0F, record.date & 0x1F, (record.date >> 9) + 80, hour,
             (record.time >> 5) & 0x3F, suffix);
  emit_text("%s", " \n");
}

// Scans every subdirectory of `dir_text`, depth first, in the order the search delivers them.
// The directory search reuses the caller's record and area A, which is current.
void descend_into(const char* dir_text, int descend, find_record& record) {
  stack_frame frame(small_frame_bytes);
  char pattern[path_size];
  char sub_path[path_size];
  if (make_path(pattern, dir_text, every_pattern) != 0) return;
  if (find_first(record, pattern, entries_mask) != 0) return;
  do {
    spin_tick();
    if (make_path(sub_path, dir_text, record.name) != 0) continue;
    int attributes = get_attributes(sub_path);
    // An entry whose attributes cannot be read is not taken for a directory.
    if (attributes == -1 || (attributes & attribute_directory) == 0) continue;
    if (same_text(record.name, ".") || same_text(record.name, "..")) continue;
    emit_text("%s", "\n");
    scan_directory(sub_path, descend);
  } while (find_next(record) == 0);
}

}  // namespace

void list_pair(const char* dir_text, const char* com_path, find_record& com_record,
               const char* exe_path, find_record& exe_record) {
  stack_frame frame(small_frame_bytes);
  if (name_only) {
    emit_text("%s\n", com_path);
    emit_text("%s\n", exe_path);
    return;
  }
  if (get_details(com_path, com_record) != 0 || get_details(exe_path, exe_record) != 0) return;
  int width = static_cast<int>(std::strlen(dir_text)) + 13;
  list_entry(width, com_path, com_record);
  list_entry(width, exe_path, exe_record);
}

void scan_directory(const char* dir_text, int descend) {
  stack_frame frame(scan_frame_bytes);
  std::uint8_t area_a[dta_size];
  std::uint8_t area_b[dta_size];
  find_record com_record;
  find_record exe_record;
  char pattern[path_size];
  char com_path[path_size];
  char twin_name[13];

  dta_address caller_area = get_dta();
  set_dta(area_a);
  if (make_path(pattern, dir_text, com_pattern) == 0 &&
      find_first(com_record, pattern, files_mask) == 0) {
    do {
      spin_tick();
      if (make_path(com_path, dir_text, com_record.name) != 0) continue;
      if (make_twin_name(twin_name, com_record.name) != 0) continue;
      if (make_path(pattern, dir_text, twin_name) != 0) continue;
      dta_address probe_saved = get_dta();
      set_dta(area_b);
      int probe = find_first(exe_record, pattern, files_mask);
      set_dta(probe_saved);
      if (probe == 0) list_pair(dir_text, com_path, com_record, pattern, exe_record);
    } while (find_next(com_record) == 0);
    emit_text("%s", "\n");
  }
  if (descend == 1) descend_into(dir_text, descend, com_record);
  set_dta(caller_area);
}
