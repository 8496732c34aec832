// app/host/: the host program, the one part that sees every layer: its options, the mounts, and
// the machine it wires up for the DOS program.
//
// The host program: reads its own options, sets up the machine the DOS program runs on, then
// hands it the remaining arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/host/collection.h"
#include "app/host/dos_arguments.h"
#include "app/host/failure_report.h"
#include "app/host/host_options.h"
#include "app/host/json_report.h"
#include "app/host/mount.h"
#include "app/host/shell_limits.h"
#include "app/run.h"
#include "platform/base/printable.h"
#include "platform/base/write_all.h"
#include "platform/devices/console_output.h"
#include "platform/devices/pc_model.h"
#include "platform/kernel/drive_table.h"

namespace {

failure_report* failures = nullptr;
bool json_mode = false;

// A complete scan ends with status 0; one that could not read all it was asked to ends with 1.
void terminate_process(int status) {
  // The program's overflow message went to its screen, which --json drops.
  if (status == 255 && json_mode) std::fputs("*** STACK OVERFLOW ***\n", stderr);
  if (status != 255 && failures != nullptr) failures->flush_pending();
  if (status == 0 && failures != nullptr && failures->failed()) status = 1;
  std::exit(status);
}

void report_on_stderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

// An error line quotes what was typed; control bytes in it must not reach the terminal, where
// they could break the one line or act as escape sequences.
[[noreturn]] void fail_setup(const std::string& error, bool unknown_option = false) {
  std::fprintf(stderr, "twinspot: %s\n", printable_text(error).c_str());
  if (unknown_option) std::fprintf(stderr, "try 'twinspot --help'\n");
  std::exit(2);
}

// A descriptor 0-2 that is closed gets /dev/null opened read-only in its place: then no later
// open (an image, a speaker device) can take it, and writes to a closed standard output still
// fail as they must.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

int print_or_fail(const char* text) {
  const int error = write_all(STDOUT_FILENO, text, std::strlen(text));
  if (error == 0) return 0;
  std::fprintf(stderr, "twinspot: write error: %s\n", std::strerror(error));
  return 1;
}

bool mounts_c(const host_options& options) {
  for (const host_mount& mount : options.mounts) {
    if (mount.letter == 'C') return true;
  }
  return false;
}

// Everything but the first few calls of main: the options, the mounts (a chain of backing
// files is opened recursively), the console's set-up and the DOS program.
int run_host(int argc, char** argv) {
  host_options options;
  std::string error;
  bool unknown = false;
  if (!parse_host_options(argc - 1, argv + 1, options, error, unknown)) fail_setup(error, unknown);
  if (options.help) return print_or_fail(host_usage_text);
  if (options.version) return print_or_fail("twinspot " TWINSPOT_VERSION "\n");
  if (!options.collection.empty()) return run_collection(options);
  static drive_table drives;
  static std::vector<mounted_drive> mounted;
  if (!mount_drives(options, drives, error, &mounted)) fail_setup(error);
  if (options.json && refuse_json_arguments(options.dos_arguments) != 0) return 2;
  json_mode = options.json;
  static std::unique_ptr<output_device> output =
      json_mode ? make_discarding_output() : make_console_output(STDOUT_FILENO, options.charset);
  static std::unique_ptr<pc_ports> ports =
      options.no_tone || json_mode ? make_pc_model([] { return std::unique_ptr<speaker>(); })
                                   : make_pc_model();
  static service_watch watched(drives);
  static failure_report failed;
  failures = &failed;
  static json_report report(watched, drives, mounted, STDOUT_FILENO);
  // The report first: what goes wrong reading a pair's details is said as the pair is met.
  if (json_mode) watched.add_listener(report);
  watched.add_listener(failed);
  static std::vector<std::string> arguments = dos_argument_texts(options.dos_arguments);
  check_dos_arguments(arguments, options.dos_arguments, !mounts_c(options), watched, failed);
  dos_machine machine;
  machine.files = &watched;
  machine.output = output.get();
  machine.ports = ports.get();
  machine.terminate = terminate_process;
  machine.report = report_on_stderr;
  // The machine is the thread's own; run_host runs on the thread the program runs on. The DOS
  // program ends the process itself.
  run_dos_program(machine, arguments);
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  // Writes report a reader that went away as EPIPE; the console then ends the run as the
  // signal would have, once nothing else is in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  meet_shell_limits();
  // The shell's stack limit may leave the main thread a few kilobytes (`ulimit -s 16`): the
  // set-up runs on the program's own stack as the scan does, so no limit ends it sooner.
  int status = 0;
  run_on_own_stack(program_stack_bytes, [&] { status = run_host(argc, argv); });
  return status;
}
