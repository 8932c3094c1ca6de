#!/usr/bin/env bash
# Installs what is missing, builds the dev preset (Debug with sanitizers) and
# runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --preset dev -j "$(nproc)" "$@"
# The sanitizer checks that stay: a data race in the threaded suites, and a
# crash the fuzz targets find from their seeds.
scripts/tsan-check.sh
scripts/fuzz-check.sh
