#!/usr/bin/env bash
# Builds the program alone, with ALSA for the closing tone, and runs it with the given
# arguments in the caller's working directory; with none, it scans the bundled sample image as
# drive A:, all of it. The build says nothing when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build

"$root/scripts/setup.sh" cmake ninja-build g++ pkg-config libasound2-dev zlib1g-dev liblzma-dev libflac-dev libzstd-dev libbz2-dev
# A new build directory gets the program alone, without the tests and GoogleTest; one the test
# command made keeps its tests. Either way the program is built with ALSA, now that it is here.
if ! grep -qs '^TWINSPOT_ALSA:BOOL=ON$' "$build/CMakeCache.txt"; then
  tests=()
  [ -f "$build/CMakeCache.txt" ] || tests=(-DTWINSPOT_TESTS=OFF)
  echo "run.sh: configuring $build" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" \
    -DTWINSPOT_ALSA=ON >/dev/null
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build "$build" --target twinspot -- --quiet >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# What is left is the compiler's warnings, if any; CMake's and ninja's own chatter is dropped.
grep -v -e '^-- ' -e '^ninja: no work to do\.$' -e '^Re-running CMake' "$log" >&2 || true
rm -f "$log"
trap - EXIT

if [ $# -eq 0 ] && [ -f "$root/samples/sample.img" ]; then
  set -- --mount "A=$root/samples/sample.img" 'A:\' /S
fi
exec "$build/twinspot" "$@"
