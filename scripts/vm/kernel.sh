#!/usr/bin/env bash
# Fetches the distribution's kernel package with `apt-get download` and
# unpacks it into the cache folder (nothing is installed on the machine), then
# indexes its modules with depmod. Prints "KVER DIR" where DIR holds boot/ and
# lib/modules/KVER/.
set -euo pipefail
cache=${1:?cache folder}
meta=${VM_KERNEL_PACKAGE:-linux-image-amd64}
depends() { apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1; }
pkg=$(depends)
if [ -z "$pkg" ] && ! ls -d "$cache"/linux-image-*/.done > /dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  # A fresh machine may have no package lists yet.
  apt-get update -q >&2 || true
  pkg=$(depends)
fi
if [ -z "$pkg" ]; then
  # A cache filled earlier still serves when the package lists are gone.
  dir=$(ls -d "$cache"/linux-image-*/ 2>/dev/null | sort -V | tail -n1 || true)
  [ -n "$dir" ] || { echo "kernel: no package behind $meta (apt-get update?)" >&2; exit 1; }
  pkg=$(basename "$dir")
fi
dir="$cache/$pkg"
kver=${pkg#linux-image-}
if [ ! -f "$dir/.done" ]; then
  rm -rf "$dir" "$dir.dl"
  mkdir -p "$dir.dl"
  (cd "$dir.dl" && apt-get download -q "$pkg" >&2)
  dpkg-deb -x "$dir.dl"/*.deb "$dir"
  rm -rf "$dir.dl"
  depmod -b "$dir" "$kver"
  touch "$dir/.done"
fi
[ -f "$dir/boot/vmlinuz-$kver" ] || { echo "kernel: $dir has no vmlinuz-$kver" >&2; exit 1; }
echo "$kver $dir"
