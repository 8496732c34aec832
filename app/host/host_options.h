// The host program's own options, each beginning with "--", wherever they stand before a lone
// "--": the drives to mount, the tone, the character set, the report form, --help and --version.
// Everything else is the DOS program's.
#pragma once

#include <string>
#include <vector>

#include "platform/devices/console_output.h"

struct host_mount {
  char letter = 'C';  // upper case
  std::string path;   // as given
  int partition = 0;  // 0: the first FAT partition of a disk, or the bare volume
};

struct host_options {
  std::vector<host_mount> mounts;  // one per letter, the last given; in the order given
  bool help = false;
  bool version = false;
  bool no_tone = false;
  bool json = false;  // the pairs as JSON Lines instead of the listing
  console_charset charset = console_charset::automatic;
  std::vector<char*> dos_arguments;  // in their order, without the host options
};

inline constexpr char host_usage_text[] =
    "Usage: twinspot [HOST OPTION]... [drive/pathspec] [/S] [/N]\n"
    "Lists the programs that stand in one directory both as NAME.COM and as NAME.EXE.\n"
    "\n"
    "Host options (anywhere before a lone --; each begins with --):\n"
    "  --mount X=PATH     drive X: is the directory or the FAT disk image at PATH\n"
    "                     (given twice for a letter, the last one counts)\n"
    "  --partition X=N    drive X: is partition N of its disk image (1-4 primary,\n"
    "                     5 and up logical; default: the first FAT partition)\n"
    "  --no-tone          no closing tone, and no wait for it\n"
    "  --charset=CHARSET  auto (default): UTF-8 on a UTF-8 terminal, raw code page 437\n"
    "                     to files and pipes; utf-8 or cp437: that, wherever output goes\n"
    "  --json             one JSON object a pair on standard output, one a line, with\n"
    "                     the host path or the image path of each file, and nothing\n"
    "                     else (no box, headings, spinner or tone; /N is ignored)\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end the host options; what follows is the DOS program's\n"
    "\n"
    "DOS arguments:\n"
    "  drive/pathspec     the directory to scan, e.g. GAMES, C:\\HOME\\ANN\\DOS or D:\\\n"
    "                     (default: the current directory of the logged drive C:)\n"
    "  /S                 scan every subdirectory below it as well\n"
    "  /N                 list bare path names, without sizes and dates\n"
    "\n"
    "Without --mount X=PATH for C:, drive C: is the host's root directory and its current\n"
    "directory is the working directory; a mounted drive's current directory is its root.\n"
    "A disk image is raw, VHD, VHDX, qcow2, QED, VMDK, VDI, Parallels, CHD or IMD:\n"
    "a bare volume, or a disk with MBR or GPT partitions.\n"
    "\n"
    "Exit status: 0 the scan was complete; 1 something it was asked to look at could not be\n"
    "read (each cause one line on standard error) or standard output could not be written;\n"
    "2 a bad host option, or --json without a scan to make; 255 the tree is nested too\n"
    "deep for the program's stack.\n";

/// Sorts `arguments` into host options and the DOS program's arguments. Returns true, or false
/// with `error` set to the line to report (without "twinspot: " and without a line end) and
/// `unknown` set when the line is about an option that does not exist.
bool parse_host_options(int count, char** arguments, host_options& options, std::string& error,
                        bool& unknown);

/// The error for `--partition X=N` where X: is not a disk image.
std::string partition_without_image(char letter, int partition);
