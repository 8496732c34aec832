#include <cstring>

#include "scan/scan.h"

// Per thread, so that a collection runs a scan on each of its workers at once.
constinit thread_local int name_only = 0;

namespace {

// The text last handed to emit_text; it starts as something other than a lone line feed, so
// the first separator of a run is always written.
thread_local char last_emitted[path_size] = "dummy";
thread_local int spin_index = 0;
const char spin_chars[4] = {'|', '/', '-', '\\'};

}  // namespace

void reset_scan_state() {
  std::strcpy(last_emitted, "dummy");
  spin_index = 0;
}

void emit_text(const char* format, const char* text) {
  stack_frame frame(small_frame_bytes);
  if (same_text(last_emitted, "\n") && same_text(text, "\n")) return;
  if (!name_only) put_char(' ');
  std::strncpy(last_emitted, text, path_size - 1);
  last_emitted[path_size - 1] = '\0';
  put_format(format, text);
}

void spin_tick() {
  stack_frame frame(small_frame_bytes);
  if (name_only) return;
  if (spin_index >= 4) spin_index = 0;
  // The character and its backspace go out together: on the console that is one write per
  // tick instead of two, which is most of what a scan to the terminal costs.
  const char tick[3] = {spin_chars[spin_index], '\b', '\0'};
  put_text(tick);
  ++spin_index;
}
