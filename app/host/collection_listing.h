// A directory of a collection's walk, read once: its regular files and subdirectories (no link
// followed, no pseudo filesystem entered) as the steps of the walk, in the order of their keys.
#pragma once

#include <string>
#include <vector>

/// What an entry of a directory leads to, under the key that sorts it: a file, a subdirectory's
/// own scan under its name, what lies below it under its name and a slash (as its paths begin).
struct walk_step {
  enum action_type { file, directory, below };
  std::string key;
  action_type action;
};

/// The steps of the directory open on `fd` (which stays open) in the order of their keys; none
/// when it cannot be read (its own scan says why).
std::vector<walk_step> read_steps(int fd);

/// The step of what lies below the subdirectory whose own step is `steps[at]`.
std::size_t below_step(const std::vector<walk_step>& steps, std::size_t at);
