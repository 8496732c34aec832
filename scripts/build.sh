#!/usr/bin/env bash
# Builds build/twinspot (and the tests) with the packages the build needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh cmake ninja-build g++ libgtest-dev pkg-config
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build
