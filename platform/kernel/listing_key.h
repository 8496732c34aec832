// The keys the kernel files directories under: the drive letter, "\" for the root or "." for
// the drive's current directory, then each component folded by dos_upper, with "." dropped
// and ".." applied. The cache and the read-ahead both name directories by these keys, so both
// build them here.
#pragma once

#include <cstddef>
#include <string>

struct listing_key {
  int drive = 0;          // 0 for A:
  bool absolute = false;  // from the drive's root, not its current directory
  std::string text;
  std::size_t base = 0;  // where the components begin in `text`
};

/// The key of the directory part `text` (`length` bytes) of a DOS path, relative paths taken
/// on `logged_drive`. False when the text names no drive letter.
bool canonical_key(const char* text, std::size_t length, int logged_drive, listing_key& key);
/// Where the name part of the DOS path `path` begins: after its last separator or drive colon.
const char* dos_name_part(const char* path);
/// The key of the subdirectory `name` of the directory keyed `parent`.
std::string child_key(const std::string& parent, const char* name);
