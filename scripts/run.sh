#!/usr/bin/env bash
# Builds the program and runs it with the given arguments, in the caller's working directory;
# with none, it scans the bundled sample image as drive A:, all of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

(cd "$root" && scripts/build.sh >&2)
if [ $# -eq 0 ] && [ -f "$root/samples/sample.img" ]; then
  set -- --mount "A=$root/samples/sample.img" 'A:\' /S
fi
exec "$root/build/twinspot" "$@"
