#!/usr/bin/env python3
"""Runs a command with standard output on a pseudo-terminal in raw mode and keeps what the
terminal received, byte for byte, in FILE.

  pty_run.py FILE COMMAND [ARGUMENT...]
"""

import os
import pty
import subprocess
import sys
import tty


def main():
    out_path, command = sys.argv[1], sys.argv[2:]
    master, slave = pty.openpty()
    tty.setraw(slave)
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave)
    os.close(slave)
    received = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program has closed the terminal
            break
        if not chunk:
            break
        received += chunk
    os.close(master)
    with open(out_path, "wb") as handle:
        handle.write(received)
    sys.exit(process.wait())


if __name__ == "__main__":
    main()
