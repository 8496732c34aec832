// What the fault tests share: runs of build/twinspot with standard output on a descriptor of the
// test's choosing (a full device, a pipe nobody reads, none at all), a digest of a tree or an
// image.
#pragma once

#include <string>
#include <vector>

#include "tests/run_program.h"

/// Runs the program with standard output on `stdout_fd`, or closed when it is -1; standard error
/// is captured. The program is killed after `timeout_seconds` (status 128 + 9).
program_result run_with_stdout(const std::vector<std::string>& arguments, int stdout_fd,
                               const std::string& directory = "", int timeout_seconds = 60);

/// Everything about the tree at `path` that a write could change: each entry's relative path,
/// kind, permissions, size, modification time and contents. A file's own digest for a file.
std::string tree_digest(const std::string& path);

/// `text` quoted for sh, so that no byte of it is taken as shell syntax.
std::string shell_quoted(const std::string& text);
/// The bytes of the file at `path`; empty when it cannot be read.
std::string read_whole_file(const std::string& path);
/// True when `command`, run by sh, exits with status 0.
bool run_shell(const std::string& command);
