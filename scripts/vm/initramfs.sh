#!/usr/bin/env bash
# Builds the VM's initramfs: static busybox, the modules that reach the host's
# files (virtio, 9p, overlay, with what they depend on, in load order) and
# the init that mounts them. Usage: initramfs.sh KVER KDIR OUT
set -euo pipefail
kver=$1 kdir=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mods="$kdir/lib/modules/$kver"
busybox=$(command -v busybox)
if ldd "$busybox" >/dev/null 2>&1; then echo "initramfs: $busybox is not static (busybox-static)" >&2; exit 1; fi

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{bin,dev,proc,sys,modules,lower,rw,root,results}
cp "$busybox" "$tree/bin/busybox"
cp "$here/init" "$tree/init"
chmod +x "$tree/init"

# Modules in load order: each one after everything it needs (modules.dep
# lists a module's needs, deepest last). Built-in ones are not in modules.dep.
declare -A seen=()
order=()
add() {
  local name=$1 line path dep
  line=$(grep -E "(^|/)${name//[-_]/[-_]}\.ko(\.[a-z]+)?:" "$mods/modules.dep" || true)
  [ -n "$line" ] || return 0
  path=${line%%:*}
  [ -n "${seen[$path]:-}" ] && return 0
  seen[$path]=1
  for dep in ${line#*:}; do add "$(basename "${dep%%.ko*}")"; done
  order+=("$path")
}
for m in virtio_pci virtio_ring virtio 9pnet_virtio 9p overlay ${VM_INITRD_MODULES:-}; do add "$m"; done
: > "$tree/modules.list"
for p in "${order[@]}"; do
  cp "$mods/$p" "$tree/modules/"
  basename "$p" >> "$tree/modules.list"
done
(cd "$tree" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) > "$out"
