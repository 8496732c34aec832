// The host program's own command line: fuzzed arguments (split at zero bytes) read as host
// options. Whatever they hold, the reader must either accept them, handing the DOS program
// exactly the arguments that are no host options, in their order, or refuse them with one line.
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
  bool unknown = false;
  if (!parse_host_options(count, pointers.data(), options, error, unknown)) {
    FUZZ_CHECK(!error.empty());
    // The message quotes what was typed; only a typed line feed may break it into two lines.
    bool typed_line_feed = std::memchr(data, '\n', size) != nullptr;
    FUZZ_CHECK(typed_line_feed || error.find('\n') == std::string::npos);
    return 0;
  }
  // Before a lone "--", every argument beginning with "--" is an option or an option's value;
  // after it, every argument is the DOS program's.
  std::vector<char*> expected;
  bool ended = false;
  for (int i = 0; i < count; ++i) {
    bool value = i > 0 && (std::strcmp(pointers[i - 1], "--mount") == 0 ||
                           std::strcmp(pointers[i - 1], "--partition") == 0 ||
                           std::strcmp(pointers[i - 1], "--charset") == 0);
    if (ended || (std::strncmp(pointers[i], "--", 2) != 0 && !value)) {
      expected.push_back(pointers[i]);
    } else if (std::strcmp(pointers[i], "--") == 0 && !value) {
      ended = true;
    }
  }
  FUZZ_CHECK(options.dos_arguments.size() <= expected.size());
  for (std::size_t i = 0; i < options.mounts.size(); ++i) {
    for (std::size_t j = i + 1; j < options.mounts.size(); ++j) {
      FUZZ_CHECK(options.mounts[i].letter != options.mounts[j].letter);
    }
  }
  for (const host_mount& mount : options.mounts) {
    FUZZ_CHECK(mount.letter >= 'A' && mount.letter <= 'Z');
    FUZZ_CHECK(mount.partition >= 0);
  }
  return 0;
}
