// A volume held in memory, built from a fuzzer's bytes: a tree of directories whose entries
// have fuzzed names (well-formed 8.3 names and raw bytes alike), attributes, dates and sizes,
// with some directories unreadable. It plugs in beneath the drive table as any drive does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/kernel/dos_drive.h"

struct fuzz_volume {
  struct directory {
    std::vector<dos_entry> entries;
    std::vector<int> children;  // per entry: the directory it opens, or -1
    int parent = 0;
    bool readable = true;
  };
  std::vector<directory> directories;  // the root first
  int current = 0;

  /// The absolute path of directory `index` ("\" for the root, "\SUB\GAMES" below it).
  std::string path_to(int index) const;
};

/// Reads a volume of at most `max_directories` directories from `input`.
std::shared_ptr<const fuzz_volume> read_volume(fuzz_input& input, int max_directories);

/// A drive over `volume`; several drives may share one volume.
std::unique_ptr<dos_drive> make_fuzz_drive(std::shared_ptr<const fuzz_volume> volume);

/// A path or pattern of fuzzed parts: drive letters, separators, dots, wild cards, names the
/// volume holds and raw bytes.
std::string read_path(fuzz_input& input, const fuzz_volume& volume, std::size_t limit);
