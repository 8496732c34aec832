// The host program: reads its own options, sets up the machine the DOS program runs on, then
// hands it the remaining arguments.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/host_options.h"
#include "app/run.h"
#include "platform/drive_table.h"
#include "platform/host_machine.h"

namespace {

void terminate_process(int status) {
  std::exit(status);
}

void report_on_stderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

[[noreturn]] void fail_setup(const std::string& error) {
  std::fprintf(stderr, "twinspot: %s\n", error.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  host_options options;
  std::string error;
  if (!parse_host_options(argc - 1, argv + 1, options, error)) fail_setup(error);
  if (options.help) {
    std::fputs(host_usage_text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("twinspot %s\n", TWINSPOT_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // A reader that goes away must surface as a write error, not as a silent death.
  std::signal(SIGPIPE, SIG_IGN);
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
  twinspot_main(argc - 1 - options.consumed, argv + 1 + options.consumed);
}
