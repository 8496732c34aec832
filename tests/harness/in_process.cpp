/*
 * Runs the whole program inside the calling process, on a machine assembled from the caller's
 * parts. The terminate hook throws the exit status, and the catch in run_in_process turns it into
 * the return value. The caller's hook runs after the machine is installed and before
 * twinspot_main.
 */
#include "tests/harness/in_process.h"

#include "app/run.h"

namespace {

struct program_exit {
  int status;
};

void unwind_exit(int status) {
  throw program_exit{status};
}

}  // namespace

int run_in_process(const in_process_machine& parts, const std::vector<std::string>& arguments) {
  dos_machine machine;
  machine.files = parts.files;
  machine.output = parts.output;
  machine.ports = parts.ports;
  machine.terminate = unwind_exit;
  machine.report = parts.report != nullptr ? parts.report : [](const char*) {};
  machine.stack_bytes = parts.stack_bytes;
  install_machine(machine);
  if (parts.installed) parts.installed();
  std::vector<std::string> copies = arguments;
  std::vector<char*> pointers;
  for (auto& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);
  try {
    twinspot_main(static_cast<int>(copies.size()), pointers.data());
  } catch (const program_exit& exit) {
    return exit.status;
  }
  return -1;  // the program returned without exiting, which it never does
}

int captured_output::write(const char* bytes, std::size_t size) {
  // A write that would pass the limit is refused whole: none of its bytes are kept.
  if (bytes_.size() + size > limit_) return error_;
  bytes_.append(bytes, size);
  return 0;
}
