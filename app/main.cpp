// The host program: sets up the machine the DOS program runs on, then hands it its arguments.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/run.h"
#include "platform/drive_table.h"
#include "platform/host_machine.h"

namespace {

void terminate_process(int status) { std::exit(status); }

void report_on_stderr(const char* line) { std::fprintf(stderr, "%s\n", line); }

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must surface as a write error, not as a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  static drive_table drives;
  static std::unique_ptr<output_device> output = make_console_output(STDOUT_FILENO);
  static std::unique_ptr<pc_ports> ports = make_pc_model();
  dos_machine machine;
  machine.files = &drives;
  machine.output = output.get();
  machine.ports = ports.get();
  machine.terminate = terminate_process;
  machine.report = report_on_stderr;
  install_machine(machine);
  twinspot_main(argc - 1, argv + 1);
}
