#!/usr/bin/env bash
# Builds the program and its tests and runs them all, installing what the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh dosfstools mtools tmux sox libsox-fmt-all libasound2-dev alsa-utils \
  locales strace groff-base mandoc man-db dpkg-dev file bsdextrautils
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
