// The whole run over a fuzzed FAT image: the input is the image, mounted as D: as --mount
// mounts it, and scanned from its root with /S, in full and in name-only mode. However damaged
// the image, the run must end (no loop through cross-linked or looping directories, no
// exponential walk), within the stack account, with the bytes every run begins and ends with.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tests/harness/checked_run.h"
#include "fuzz/memory_file.h"
#include "platform/drives/fat/fat_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int image = memory_file("fat_run", data, size);
  std::string reason;
  bool mountable = open_fat_descriptor(dup(image), 0, reason) != nullptr;
  if (mountable) {
    run_and_check_scans([image] {
      std::string ignored;
      return open_fat_descriptor(dup(image), 0, ignored);
    });
  }
  close(image);
  return 0;
}
