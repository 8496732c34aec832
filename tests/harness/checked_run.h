// The whole program run in-process under a test or a fuzz target: drives of the caller's
// making, captured output with an optional write failure, a silent speaker, and an exit that
// unwinds back here.
// Also the checks every run must pass, whatever it ran on.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/kernel/drive_table.h"

struct run_case {
  std::function<void(drive_table&)> mount;  // mounts the drives and sets the logged one
  std::vector<std::string> arguments;
  std::size_t write_limit = SIZE_MAX;  // writes fail with write_error beyond this many bytes
  int write_error = ENOSPC;
  std::size_t stack_bytes = default_stack_bytes;
};

struct run_outcome {
  std::string output;
  int status = -1;
  std::string reported;
};

run_outcome run_program(const run_case& fuzz_case, bool terminal);

/// Checks what every run must do: the title box first, line feeds as CR LF, the help screen
/// for no or too many arguments, status 0 with the finishing erase, 255 after the overflow
/// message, or 1 after a reported write error that the case injected.
void check_outcome(const run_case& fuzz_case, const run_outcome& outcome);

/// Runs the case buffered, checks it, and, without injected write failures, runs it
/// unbuffered too: both must write the same bytes.
void run_and_check(const run_case& fuzz_case);

/// Runs and checks a /S scan of D:\ in full and in name-only mode, with D: the logged drive
/// and each run's D: a fresh drive from `open_drive`.
void run_and_check_scans(const std::function<std::unique_ptr<dos_drive>()>& open_drive);
