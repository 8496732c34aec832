#!/usr/bin/env python3
"""Drops the page cache of FILE (POSIX_FADV_DONTNEED), so that the next run reads it cold.

  evict.py FILE...
"""

import os
import sys

for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
