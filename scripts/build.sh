#!/usr/bin/env bash
# Builds build/twinspot, with ALSA for the closing tone, and the tests, installing the packages
# the build needs. Arguments go to CMake's configure step after these settings, so
# `scripts/build.sh -DTWINSPOT_ALSA=OFF` builds without ALSA.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh cmake ninja-build g++ libgtest-dev pkg-config libasound2-dev zlib1g-dev \
  liblzma-dev libzstd-dev libbz2-dev libflac-dev
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINSPOT_TESTS=ON \
  -DTWINSPOT_ALSA=ON "$@" >/dev/null
# On a terminal ninja keeps its progress on one line; in a log it would be one line per step.
if [ -t 1 ]; then
  cmake --build build
else
  cmake --build build -- --quiet
fi
