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
