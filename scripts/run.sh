#!/usr/bin/env bash
# Builds the program and runs it with the given arguments; with none, it scans the bundled
# sample image as drive A:, all of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh >&2
if [ $# -eq 0 ] && [ -f samples/sample.img ]; then
  set -- --mount A=samples/sample.img 'A:\' /S
fi
exec build/twinspot "$@"
