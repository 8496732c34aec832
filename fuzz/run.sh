#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan, in build-fuzz) and runs one of them.
#   fuzz/run.sh TARGET SECONDS [LIBFUZZER OPTION]...
# TARGET is dos_path, run_sequence, fat_image, ... (fuzz/TARGET_fuzzer.cpp). JOBS=N runs N
# processes in parallel (default 1), which keep going past crashes and timeouts, each kept. The growing corpus stays in build-fuzz/corpus/TARGET, seeded
# from fuzz/corpus/TARGET; crashes land in build-fuzz/artifacts/TARGET, logs in build-fuzz/logs.
# A crash that is fixed goes into fuzz/regressions/TARGET, which every test run replays.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [LIBFUZZER OPTION]..." >&2
  exit 2
fi
target=${1%_fuzzer}
seconds=$2
shift 2
jobs=${JOBS:-1}

scripts/setup.sh cmake ninja-build clang-14 libclang-rt-14-dev
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTWINSPOT_FUZZ=ON \
    -DTWINSPOT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz --target "${target}_fuzzer"

root=$PWD
work=$root/build-fuzz/corpus/$target
artifacts=$root/build-fuzz/artifacts/$target
logs=$root/build-fuzz/logs/$target
mkdir -p "$work" "$artifacts" "$logs"
if [ -d "fuzz/corpus/$target" ]; then cp -n "fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true; fi

cd "$logs"
# Some UBSan reports (a null pointer handed to memcpy) went on past the report in these builds;
# halting makes each one a kept crash.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
extra=()
[ "$jobs" -gt 1 ] && extra=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
case $target in fat_image | fat_run) extra+=(-dict="$root/fuzz/fat_image.dict") ;; esac
# Cost is a finding too: an input that takes more than 5 s, or makes the process hold more
# than 1 GiB (or ask for it in one allocation), is kept like a crash. No target caps how far an
# input may expand; the container target walks what it finds as a scan does and checks the work
# against the drive's account.
exec "$root/build-fuzz/fuzz/${target}_fuzzer" "$work" -max_total_time="$seconds" -timeout=5 \
  -rss_limit_mb=1024 -malloc_limit_mb=1024 -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "${extra[@]}" "$@"
