// Writing a whole block to a descriptor the way every output of the program must: retried
// when interrupted or when the descriptor was left non-blocking, and ended as a Unix tool ends
// when its reader has gone away.
#pragma once

#include <cstddef>

/// Writes all `size` bytes to `fd`; returns 0, or the errno of the write that failed. EPIPE
/// raises SIGPIPE with its default action first, so the call returns it only where the signal
/// is blocked.
int write_all(int fd, const char* bytes, std::size_t size);
