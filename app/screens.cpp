#include "app/screens.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_services.h"
#include "scan/scan.h"

#ifndef TWINSPOT_VERSION
#define TWINSPOT_VERSION "0.0.0"
#endif

namespace {

constexpr int row_length = 76;

// Row 1: 10 blanks, the 54-character title, 12 blanks.
const char title_row[] =
    "          TWINSPOT - finds programs stored as both .COM and .EXE            ";
static_assert(sizeof title_row - 1 == row_length);

const char blank_row[] =
    "                                                                            ";
static_assert(sizeof blank_row - 1 == row_length);

const char* const help_lines[] = {
    "TWINSPOT " TWINSPOT_VERSION
    ": lists the COM/EXE twins that DOS would run in the wrong form.\n",
    "Copyright (c) 2026 The TWINSPOT developers.  Free software under the MIT\n",
    "licence: use, copy, change and share it freely; it comes with no warranty.\n",
    "\n",
    "On Linux, 'twinspot --help' shows the host options: --mount to scan a disk\n",
    "image, CD image or archive as a drive, --json for scripts, and the others.\n",
    "Report faults on the TWINSPOT project's issue tracker.\n",
    "\n",
    "PURPOSE: Generates  a list of files  that exist in both .EXE  and  .COM  form. \n",
    "\n",
    "This  usually occurs when  software is  upgraded from a COM format to  an  EXE \n",
    "format and the old COM  version  is accidentally left on  the system  when the \n",
    "new  EXE  form is  put onto  the  system.  DOS  will always  invoke   the  COM \n",
    "form  before   the  EXE  form  program  so  you should delete  the  older  COM \n",
    "program if required.\n",
    "\n",
    "USAGE:   TWINSPOT [drive/pathspec_to_scan] [/S] [/N]\n",
    "\n",
    "where    'drive/pathspec_to_scan',  '/N' and  '/S' are  optional.    If    the \n",
    "drive/pathspec_to_scan  is omitted, then the logged drive is operated on.  The \n",
    "'/S'   option   allows   scanning   of   all  child    sub-directories   under \n",
    "the   drive/pathspec_to_scan. The '/N' (name-only) option generates a list  of \n",
    "file  names  only, which may be redirected to a file to facilitate  running  a \n",
    "BATCH file against this list of names. Without the '/N' option, the file names \n",
    "are  followed by their respective file sizes and datestamps. For  example,  To \n",
    "scan  your entire D: disk for duplicate files, type: 'C:\\> TWINSPOT D:\\ /S'",
};

void write_border(char left, char right, const char* first_row) {
  put_char(left);
  for (std::size_t i = std::strlen(first_row); i > 0; --i) put_char('\xCD');
  put_char(right);
}

}  // namespace

void write_title_box() {
  stack_frame frame(small_frame_bytes + row_length + 1);
  char notice_row[row_length + 1];
  std::snprintf(notice_row, sizeof notice_row, "%-76.76s",
                "  TWINSPOT " TWINSPOT_VERSION
                "    (c) 2026 The TWINSPOT developers    MIT licence");
  const char* rows[3] = {title_row, blank_row, notice_row};
  put_text("\n");
  write_border('\xC9', '\xBB', rows[0]);
  put_text("\n");
  for (const char* row : rows) {
    put_char('\xBA');
    put_text(row);
    put_char('\xBA');
    put_text("\n");
  }
  write_border('\xC8', '\xBC', rows[0]);
  put_text("\n\n");
}

void write_help_screen() {
  stack_frame frame(small_frame_bytes);
  for (const char* line : help_lines) put_text(line);
}
