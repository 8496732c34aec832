#include <cstring>

#include "scan/scan.h"

int make_path(char* path, const char* directory, const char* name) {
  stack_frame frame(small_frame_bytes);
  const std::size_t directory_length = std::strlen(directory);
  const std::size_t name_length = std::strlen(name);
  const char last = directory_length > 0 ? directory[directory_length - 1] : '\0';
  const std::size_t joined = joined_length(directory_length, last, name_length);
  if (joined > longest_path) return -1;
  std::memmove(path, directory, directory_length);
  // Where no backslash goes between, the name's first byte takes its place.
  path[directory_length] = '\\';
  std::memcpy(path + joined - name_length, name, name_length + 1);
  return 0;
}

bool same_text(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (;; ++a, ++b) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}
