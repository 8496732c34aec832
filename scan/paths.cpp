#include <cstring>

#include "scan/scan.h"

int make_path(char* path, const char* directory, const char* name) {
  stack_frame frame(small_frame_bytes);
  std::size_t directory_length = std::strlen(directory);
  std::size_t name_length = std::strlen(name);
  const char last = directory_length > 0 ? directory[directory_length - 1] : '\0';
  const bool separator = directory_length > 0 && !ends_path_part(last);
  if (joined_length(directory_length, last, name_length) > longest_path) return -1;
  std::memmove(path, directory, directory_length);
  if (separator) path[directory_length] = '\\';
  std::memcpy(path + directory_length + (separator ? 1 : 0), name, name_length + 1);
  return 0;
}

bool same_text(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (;; ++a, ++b) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}
