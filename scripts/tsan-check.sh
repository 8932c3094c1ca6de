#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer) and runs the suites whose code runs
# on several threads; a data race or lock-order problem in our code fails.
# The preset leaves out the 2 GB carving test: it runs on one thread and takes
# minutes under ThreadSanitizer. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --preset tsan -j "$(nproc)" "$@"
