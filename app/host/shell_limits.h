// The limits a shell sets on the process (`ulimit -s`, `ulimit -f`), met so that they end a run
// the way the program's own rules end it, never by a signal.
#pragma once

#include <cstddef>
#include <functional>

/// The stack the host program's set-up and then the DOS program run on. The deepest descent the
/// 40000-byte account lets through takes at most 65 KB, 100 KB under the sanitizers, exit
/// included; this is ten times that. The set-up's frames are gone before the scan begins.
inline constexpr std::size_t program_stack_bytes = std::size_t{1} << 20;

/// The stack of every thread started without a size of its own: the read-ahead workers. Reading
/// a directory of 100000 entries takes them 17 KB, 72 KB under the sanitizers.
inline constexpr std::size_t worker_stack_bytes = std::size_t{512} << 10;

/// Meets the shell's limits without a signal: a write past `ulimit -f` fails with EFBIG (a write
/// error) instead of raising SIGXFSZ, and threads started without a stack size of their own get
/// worker_stack_bytes instead of a size taken from `ulimit -s`.
void meet_shell_limits();

/// Runs `body` on a stack of at least `stack_bytes`: the main thread's own when `ulimit -s`
/// leaves that much, else a new thread's, the calling thread waiting until it returns; runs it
/// on the calling thread when no such thread can be made.
void run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& body);
