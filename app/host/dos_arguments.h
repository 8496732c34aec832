// The DOS program's arguments as the host hands them over, and what the host says about them
// that the program keeps to itself.
#pragma once

#include <string>
#include <vector>

#include "app/host/failure_report.h"
#include "app/host/service_watch.h"
#include "platform/dos_machine.h"

/// The arguments as the program sees them: each converted from UTF-8 to code page 437 when
/// every character has a form there, otherwise as typed.
std::vector<std::string> dos_argument_texts(const std::vector<char*>& typed);

/// What the program makes of its arguments: its help screen (none, or more than it takes), a
/// run of switches alone, a drive/pathspec to scan, or one it refuses for its wild cards.
enum class argument_reading { help, switches_only, path, wild_path };
argument_reading read_as_program(const std::vector<std::string>& arguments);

/// Notes on `report` what the program will not say about its arguments: a path too long for its
/// buffers, and each argument it ignores as a switch: one that names a host path (`typed` as
/// given, with the hint to write it as C:/... while `host_root_on_c`), or else an unknown
/// switch. Also tells both the directory text the scan starts from.
void check_dos_arguments(const std::vector<std::string>& arguments, const std::vector<char*>& typed,
                         bool host_root_on_c, service_watch& watch, failure_report& report);

/// Installs `machine` for the calling thread and runs the DOS program on `arguments` there. The
/// program never returns: it ends by the machine's terminate function.
[[noreturn]] void run_dos_program(const dos_machine& machine, std::vector<std::string>& arguments);
