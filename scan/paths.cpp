#include <cstdint>
#include <cstring>

#include "scan/scan.h"

namespace {

// Copies `size` bytes, from sizeof(word) to twice that, as two words that may overlap.
template <typename word>
void copy_as_two_words(char* to, const char* from, std::size_t size) {
  word head = 0;
  word tail = 0;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies `size` bytes. A join copies a name of at most 13 bytes with its terminator: that goes
// as two overlapping words, which costs neither a call nor a string instruction's start-up.
void copy_name(char* to, const char* from, std::size_t size) {
  if (size >= 8 && size <= 16) {
    copy_as_two_words<std::uint64_t>(to, from, size);
  } else if (size >= 4 && size < 8) {
    copy_as_two_words<std::uint32_t>(to, from, size);
  } else if (size < 4) {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace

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
  copy_name(path + joined - name_length, name, name_length + 1);
  return 0;
}

bool same_text(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (;; ++a, ++b) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}
