#!/usr/bin/env bash
# Builds the program and its tests warning-free and runs them all, installing what the tests
# need; a passing run prints one line per test suite and the totals, a failing one every test's
# line and the full output of the tests that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the tests use, installed while the program and the tests compile; the build's own
# packages must be there before it starts.
scripts/setup.sh cmake ninja-build g++ libgtest-dev pkg-config libasound2-dev zlib1g-dev \
  liblzma-dev libzstd-dev libbz2-dev libflac-dev
scripts/setup.sh dosfstools mtools zip python3 tmux sox libsox-fmt-all alsa-utils locales strace \
  groff-base mandoc man-db dpkg-dev file bsdextrautils fdisk lintian genisoimage xorriso \
  qemu-utils jq make debhelper devscripts p7zip-full xz-utils zstd bzip2 arj jlha-utils gcab \
  gdisk mame-tools >"$work/setup.log" 2>&1 &
setup=$!
build_status=0
scripts/build.sh -DTWINSPOT_WERROR=ON || build_status=$?
setup_status=0
wait "$setup" || setup_status=$?
cat "$work/setup.log" >&2
[ "$build_status" -eq 0 ] && [ "$setup_status" -eq 0 ] || exit 1

# The suite of a ctest line "N/M Test #K: NAME ..... STATUS T sec": NAME up to its first dot,
# without the prefix of an instantiation ("Cases/"); "fuzz_replay.NAME" gives fuzz_replay.
summarise() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
         name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
         suite = name; sub(/\..*/, "", suite); sub(/.*\//, "", suite)
         status = $(NF - 2)
         if (!(suite in passed)) { passed[suite] = 0; skipped[suite] = 0 }
         if (status == "Passed") passed[suite]++; else skipped[suite]++
       }
       END {
         for (suite in passed) {
           line = sprintf("  %-34s %4d passed", suite, passed[suite])
           if (skipped[suite] > 0) line = line sprintf(", %d skipped", skipped[suite])
           print line
         }
       }' "$1" | sort
}

# Why each skipped test of a passing run was skipped: the lines GoogleTest printed after
# "Skipped", from the test run again on its own.
skip_reasons() {
  local dir=$1 number
  for number in $(sed -n 's/^ *[0-9]*\/[0-9]* Test *#\([0-9]*\): .*\*\*\*Skipped .*/\1/p' "$2"); do
    ctest --test-dir "$dir" -I "$number,$number" -V 2>&1 |
      sed -n "s/^$number: //p" |
      awk '/: Skipped$/ { on = 1; why = ""; next }
           on && /^\[  SKIPPED \] / { on = 0; print "  skipped " $4 ": " why; next }
           on { why = why (why == "" ? "" : " ") $0 }'
  done
}

# Runs every test of a build; a failure shows ctest's whole report.
run_tests() {
  local dir=$1 log="$work/ctest.log"
  echo "tests in $dir:"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  summarise "$log"
  skip_reasons "$dir" "$log"
  grep -E '^[0-9]+% tests passed|^Total Test time' "$log"
}

run_tests build
# The man page, the install rules and the Debian package; in CI or as root, the installed program.
scripts/package-test.sh build

# Again under AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz corpora and crash
# reproducers are replayed as tests in both builds.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSPOT_SANITIZE=ON \
  -DTWINSPOT_TESTS=ON -DTWINSPOT_WERROR=ON >/dev/null
cmake --build build-asan -- --quiet
run_tests build-asan
