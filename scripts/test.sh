#!/usr/bin/env bash
# Builds the program and its tests and runs them all, installing what the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh dosfstools mtools tmux sox libsox-fmt-all libasound2-dev alsa-utils \
  locales strace groff-base mandoc man-db dpkg-dev file bsdextrautils fdisk jq python3
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The man page, the install rules and the Debian package; in CI or as root, the installed program.
scripts/package-test.sh build

# Again under AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz corpora and crash
# reproducers are replayed as tests in both builds.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSPOT_SANITIZE=ON >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
