// The host program's own options, each beginning with "--" ("-h" aside), wherever they stand
// before a lone "--": the drives to mount, the tone, the character set, the report form, --help
// and --version. Everything else is the DOS program's.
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
  bool json = false;                    // the pairs as JSON Lines instead of the listing
  std::vector<std::string> collection;  // --collection: the trees and files to scan, in order
  console_charset charset = console_charset::automatic;
  std::vector<char*> dos_arguments;  // in their order, without the host options
};

// Each drive kind and each option is a line or a few of its own, so that a new one is added
// without rewrapping the rest; every line fits 80 columns.
inline constexpr char host_usage_text[] =
    "Usage: twinspot [HOST OPTION]... [drive/pathspec] [/S] [/N]\n"
    "Lists the programs that stand in one directory both as NAME.COM and NAME.EXE,\n"
    "as the DOS tool does; opens everything read-only and writes no files.\n"
    "\n"
    "Host options (anywhere before a lone --):\n"
    "  --mount X=PATH     drive X: (A-Z) is what PATH holds, told from its content:\n"
    "                       a host directory;\n"
    "                       a FAT12/16/32 disk image, bare or partitioned (MBR or\n"
    "                         GPT), raw or in a container (listed below);\n"
    "                       a CD image (ISO 9660, raw 2352-byte sectors, a .cue,\n"
    "                         a CloneCD .ccd, a Nero .nrg, an Alcohol .mds, a CHD);\n"
    "                       a ZIP, 7z, tar, ARJ, LHA or CAB archive;\n"
    "                       any of these in a gzip, bzip2, xz or zstd stream;\n"
    "                     PATH may go on into a member of an archive or CD image,\n"
    "                       up to four deep: game.zip/DISK1.IMA, cd.iso/FLOPPY/A.IMG,\n"
    "                       outer.zip/INNER/GAME.ZIP/DISK1.IMA, or quoted, as in\n"
    "                       'A=Game (1990)(Maker)[disk 1 of 2].zip/DISK1.IMA';\n"
    "                     given twice for a letter, the last one counts\n"
    "  --partition X=N    drive X: is partition N of its disk image (1-4 primary,\n"
    "                     5 and up logical; default: the first FAT partition)\n"
    "  --no-tone          no closing tone, and no wait for it\n"
    "  --charset=SET      how code page 437 is written: auto (default: UTF-8, the\n"
    "                     locale's own set or ascii on a terminal, raw elsewhere),\n"
    "                     utf-8, cp437 (raw) or ascii (box as + - = |, no accents)\n"
    "  --json             one JSON object a pair on standard output, one a line, and\n"
    "                     nothing else (no box, headings, spinner or tone; no /N)\n"
    "  --collection PATH  scan a whole collection in one run, as --json reports it:\n"
    "                     each directory below PATH (its own twins, as C:\\), each\n"
    "                     file there that holds a drive, and each member of those\n"
    "                     that does (from its root, as A:\\ /S); repeatable; no DOS\n"
    "                     arguments, no --mount\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end the host options; what follows is the DOS program's\n"
    "\n"
    "DOS arguments (at most three; none, or more, show the DOS help screen):\n"
    "  drive/pathspec     the directory to scan, e.g. GAMES, 'C:\\HOME\\ANN\\DOS',\n"
    "                     C:/home/ann/dos or 'D:\\' (default: the current directory)\n"
    "  /S                 scan every subdirectory below it as well\n"
    "  /N                 list bare path names, without sizes and dates\n"
    "Any other argument that begins with / is ignored, and standard error says so.\n"
    "\n"
    "Drive C: is the host's root directory unless --mount C=PATH is given; its\n"
    "current directory is the working directory. A mounted drive's is its root.\n"
    "A disk image is raw, VHD, VHDX, qcow2, QED, VMDK, VDI, Parallels, CHD, IMD or\n"
    "Teledisk: a bare volume, or a disk with MBR or GPT partitions.\n"
    "\n"
    "Names are seen as DOS sees them: upper case by its table for code page 437,\n"
    "and a name that is no 8.3 name under an alias, in a host directory, a ZIP\n"
    "archive or on a CD alike: 'Commander Keen' is COMMAN~1, readme.html is\n"
    "README~1.HTM, a CD's LONGPROGRAM.COM is LONGPR~1.COM; a FAT image shows the\n"
    "short names it stores.\n"
    "\n"
    "Exit status:\n"
    "  0    the scan was complete (also the help screen and the wild-card refusal)\n"
    "  1    something it was asked to look at could not be read, or an argument\n"
    "       was ignored (each said on standard error), or output could not be\n"
    "       written\n"
    "  2    a bad host option or mount, --json without a scan to make,\n"
    "       or --collection with DOS arguments or --mount\n"
    "  141  the reader of standard output went away (SIGPIPE)\n"
    "  255  the tree is nested too deep for the program's stack\n";

/// Sorts `arguments` into host options and the DOS program's arguments. Returns true, or false
/// with `error` set to the line to report (without "twinspot: " and without a line end) and
/// `unknown` set when the line is about an option that does not exist.
bool parse_host_options(int count, char** arguments, host_options& options, std::string& error,
                        bool& unknown);

/// The error for `--partition X=N` where X: is not a disk image.
std::string partition_without_image(char letter, int partition);
