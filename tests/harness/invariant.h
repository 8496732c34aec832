// An invariant of the code under test, checked in the tests and the fuzz targets alike. A broken
// one aborts, which a fuzzer reports as a crash and a test as a failed run.
#pragma once

#include <cstdio>
#include <cstdlib>

#define RUN_CHECK(condition)                                                                 \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
