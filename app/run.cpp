#include "app/run.h"

#include <cstring>

#include "app/screens.h"
#include "platform/dos_services.h"
#include "scan/scan.h"

namespace {

constexpr std::size_t entry_frame_bytes = path_size + small_frame_bytes;

[[noreturn]] void finish() {
  if (!name_only) {
    put_char('\b');
    put_char(' ');
    put_char('\b');
  }
  sound_tone(1900, 200);
  exit_program(0);
}

void upper_case(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
  }
}

}  // namespace

void twinspot_main(int count, char** arguments) {
  stack_enter(entry_frame_bytes);
  name_only = 0;
  reset_scan_state();
  write_title_box();
  if (count < 1 || static_cast<std::size_t>(count) > max_arguments) {
    write_help_screen();
    finish();
  }

  // An argument too long for the path buffer is a path that does not exist: it still goes
  // into the headings, and nothing is scanned.
  char dir_text[path_size] = "";
  char* shown = dir_text;
  bool scannable = true;
  if (arguments[0][0] != '/') {
    if (std::strlen(arguments[0]) < path_size) {
      std::strcpy(dir_text, arguments[0]);
    } else {
      shown = arguments[0];
      scannable = false;
    }
  }
  int descend = 2;
  for (int i = 0; i < count; ++i) {
    if (same_text(arguments[i], "/S")) {
      descend = 1;
    } else if (same_text(arguments[i], "/N")) {
      name_only = 1;
    }
  }
  if (std::strpbrk(shown, "*?") != nullptr) {
    put_text("No wild-card characters allowed in the drive/pathspec.\n");
    finish();
  }
  put_text("DOS always invokes a duplicate COM program before its EXE form program.\n");
  upper_case(shown);
  put_format("The following files on drive %s are duplicate (have COM & EXE extensions):\n\n",
             shown);
  if (scannable) scan_directory(dir_text, descend);
  finish();
}
