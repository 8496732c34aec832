// A fuzzer's bytes as a file the real readers can open: an anonymous file in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

/// A descriptor of a memory file holding the `size` bytes at `data`; the caller closes it.
inline int memory_file(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    ssize_t wrote = write(fd, data + done, size - done);
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  return fd;
}
