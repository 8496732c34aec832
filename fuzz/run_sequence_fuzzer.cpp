// The whole run, from the title box to the exit, over fuzzed volumes on C: and D: with fuzzed
// arguments, output device and write failures.
//
// Every run must begin with the title box and end through the exit service with status 0, 255
// after the stack overflow message, or 1 after a write error it reported; a run must write the
// same bytes whether the stream is buffered or not.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/harness/checked_run.h"
#include "fuzz/fuzz_volume.h"

namespace {

std::string read_argument(fuzz_input& input, const fuzz_volume& volume) {
  static const char* const switches[] = {"/S", "/N", "/s", "/n", "/X", "/", "/S/N", "", " "};
  switch (input.below(5)) {
    case 0:
      return switches[input.below(sizeof switches / sizeof switches[0])];
    case 1:
      return input.raw_text(40);
    case 2: {
      // Around the path buffer's size, and far beyond it.
      static const std::size_t lengths[] = {111, 112, 113, 114, 200, 4000};
      std::string text(lengths[input.below(6)], static_cast<char>(input.byte() | 1));
      return input.byte() & 1 ? "C:" + volume.path_to(0) + text : text;
    }
    default:
      return read_path(input, volume, 160);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input(data, size);
  run_case fuzz_case;
  unsigned flags = input.byte();
  if (flags & 0x01) {
    fuzz_case.write_limit = input.word();
    static const int errors[] = {ENOSPC, EPIPE, EIO, EBADF};
    fuzz_case.write_error = errors[input.below(4)];
  }
  if (flags & 0x02) fuzz_case.stack_bytes = 1000 + 64 * static_cast<std::size_t>(input.byte());
  unsigned count = input.below(6);
  std::shared_ptr<const fuzz_volume> c = read_volume(input, 96);
  std::shared_ptr<const fuzz_volume> d = read_volume(input, 8);
  fuzz_case.mount = [c, d](drive_table& drives) {
    drives.mount('C', make_fuzz_drive(c));
    drives.mount('D', make_fuzz_drive(d));
    drives.set_logged('C');
  };
  for (unsigned i = 0; i < count; ++i) fuzz_case.arguments.push_back(read_argument(input, *c));

  run_and_check(fuzz_case);
  return 0;
}
