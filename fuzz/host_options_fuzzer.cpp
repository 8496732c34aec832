// The host program's own command line: fuzzed arguments (split at zero bytes) read as host
// options. Whatever they hold, the reader must either accept them, consuming only a prefix of
// the arguments that ends where the DOS program's begin, or refuse them with one line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/host/host_options.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size && words.size() <= 16; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  const int count = static_cast<int>(words.size());

  host_options options;
  std::string error;
  if (!parse_host_options(count, pointers.data(), options, error)) {
    FUZZ_CHECK(!error.empty());
    // The message quotes what was typed; only a typed line feed may break it into two lines.
    bool typed_line_feed = std::memchr(data, '\n', size) != nullptr;
    FUZZ_CHECK(typed_line_feed || error.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(options.consumed >= 0 && options.consumed <= count);
  for (int i = 0; i < options.consumed; ++i) {
    // Only host options and their values are consumed; "--" itself ends them.
    bool value = i > 0 && (std::strcmp(pointers[i - 1], "--mount") == 0 ||
                           std::strcmp(pointers[i - 1], "--partition") == 0);
    FUZZ_CHECK(value || std::strncmp(pointers[i], "--", 2) == 0);
  }
  if (options.consumed < count) {
    const char* first = pointers[options.consumed];
    bool ended = options.consumed > 0 && std::strcmp(pointers[options.consumed - 1], "--") == 0;
    FUZZ_CHECK(ended || std::strncmp(first, "--", 2) != 0);
  }
  for (const host_mount& mount : options.mounts) {
    FUZZ_CHECK(mount.letter >= 'A' && mount.letter <= 'Z');
    FUZZ_CHECK(mount.partition >= 0);
  }
  return 0;
}
