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
bin="$PWD/build/release/bin/$program"
if [ "$program" = trellon ]; then
  # The station reads its parameter files from the folder it starts in: a
  # demo folder with one production parameter file and the content it copies.
  work="${FT_SIM_STATE:-$HOME/.cache/flashtools/sim}/trellon-demo"
  mkdir -p "$work/content"
  printf 'Welcome to the drive.\n' > "$work/content/readme.txt"
  if [ ! -f "$work/Demo-MP.ini" ]; then
    cat > "$work/Demo-MP.ini" <<INI
[Customize Info]
USB VID = 4660
USB PID = 22136
String Manufacturer Name = ACME
String Product Name = FlashStick
[Misc]
Make Report = 1
Source Folder = $work/content
Volume Label = PRODUCT
[Extra]
Mode = 3
INI
  fi
  cd "$work"
fi
exec "$bin"
