// The host program's own options, which come before the DOS program's arguments: the drives
// to mount, --help and --version.
#pragma once

#include <string>
#include <vector>

struct host_mount {
  char letter = 'C';  // upper case
  std::string path;   // as given
  int partition = 0;  // 0: the first FAT partition of a disk, or the bare volume
};

struct host_options {
  std::vector<host_mount> mounts;  // in the order given; a later one for a letter replaces it
  bool help = false;
  bool version = false;
  int consumed = 0;  // how many arguments were host options; the DOS program gets the rest
};

inline constexpr char host_usage_text[] =
    "Usage: twinspot [HOST OPTION]... [drive/pathspec] [/S] [/N]\n"
    "Lists the programs that stand in one directory both as NAME.COM and as NAME.EXE.\n"
    "\n"
    "Host options (they come first; the first argument not starting with -- ends them):\n"
    "  --mount X=PATH     drive X: is the directory or the FAT disk image at PATH\n"
    "  --partition X=N    drive X: is partition N of its disk image (1-4 primary,\n"
    "                     5 and up logical; default: the first FAT partition)\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end the host options\n"
    "\n"
    "DOS arguments:\n"
    "  drive/pathspec     the directory to scan, e.g. GAMES, C:\\HOME\\ANN\\DOS or D:\\\n"
    "                     (default: the current directory of the logged drive C:)\n"
    "  /S                 scan every subdirectory below it as well\n"
    "  /N                 list bare path names, without sizes and dates\n"
    "\n"
    "Without --mount X=PATH for C:, drive C: is the host's root directory and its current\n"
    "directory is the working directory; a mounted drive's current directory is its root.\n";

/// Reads the host options at the front of `arguments`. Returns true, or false with `error` set
/// to the line to report (without "twinspot: " and without a line end).
bool parse_host_options(int count, char** arguments, host_options& options, std::string& error);

/// The error for `--partition X=N` where X: is not a disk image.
std::string partition_without_image(char letter, int partition);
