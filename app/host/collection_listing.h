// A directory of a collection's walk, read once: its regular files and subdirectories (no link
// followed, no pseudo filesystem entered) as the steps of the walk, in the order of their keys.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// What an entry of a directory leads to, under the key that sorts it: a file, a subdirectory's
/// own scan under its name, what lies below it under its name and a slash (as its paths begin).
struct walk_step {
  enum action_type { file, directory, below };
  std::string key;
  action_type action;
};

/// A directory read: its descriptor (the taker's to close; -1 when it cannot be opened), its
/// device and its steps in the order of their keys (none when it cannot be read).
struct listed_directory {
  int fd = -1;
  dev_t device = 0;
  std::vector<walk_step> steps;
};

/// Reads the subdirectory `name` of the directory open on `parent`, no link followed.
listed_directory read_directory(int parent, const std::string& name);
