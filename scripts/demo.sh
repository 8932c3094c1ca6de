#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts one program
# on the simulated demo rig: scripts/demo.sh [trellon|pelloria|zamble]
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-pelloria}"
case "$program" in
  trellon|pelloria|zamble) ;;
  *) echo "usage: $0 [trellon|pelloria|zamble]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target "$program"
export SIM_RIG=demo
exec build/release/bin/"$program"
