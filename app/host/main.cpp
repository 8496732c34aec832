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

#include "app/host/host_options.h"
#include "app/host/mount.h"
#include "app/host/shell_limits.h"
#include "app/run.h"
#include "platform/devices/console_output.h"
#include "platform/devices/pc_model.h"
#include "platform/kernel/drive_table.h"

namespace {

void terminate_process(int status) {
  std::exit(status);
}

void report_on_stderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

// An error line quotes what was typed; control bytes in it must not reach the terminal, where
// they could break the one line or act as escape sequences.
[[noreturn]] void fail_setup(std::string error) {
  for (char& c : error) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::fprintf(stderr, "twinspot: %s\n", error.c_str());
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
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "twinspot: write error: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  // A reader that goes away must surface as a write error, not as a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  meet_shell_limits();
  host_options options;
  std::string error;
  if (!parse_host_options(argc - 1, argv + 1, options, error)) fail_setup(error);
  if (options.help) return print_or_fail(host_usage_text);
  if (options.version) return print_or_fail("twinspot " TWINSPOT_VERSION "\n");
  static drive_table drives;
  if (!mount_drives(options, drives, error)) fail_setup(error);
  static std::unique_ptr<output_device> output = make_console_output(STDOUT_FILENO);
  static std::unique_ptr<pc_ports> ports = make_pc_model();
  dos_machine machine;
  machine.files = &drives;
  machine.output = output.get();
  machine.ports = ports.get();
  machine.terminate = terminate_process;
  machine.report = report_on_stderr;
  install_machine(machine);
  run_on_own_stack(program_stack_bytes, [&] {
    twinspot_main(argc - 1 - options.consumed, argv + 1 + options.consumed);
  });
}
