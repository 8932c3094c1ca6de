#!/usr/bin/env bash
# Boots the distribution's kernel under QEMU with emulated USB devices and runs
# one job per boot inside: the host's root is the VM's root (read-only, with a
# tmpfs overlay), the job's results come back through a writable share.
#
# Usage: scripts/vm-check.sh [JOB ...]     (default: every scripts/vm/jobs/*.job)
# A job is scripts/vm/jobs/NAME.job or a path to a .job file; see
# scripts/vm/jobs/sticks.job for what one sets. Environment:
#   VM_CACHE  where the unpacked kernel is kept (default ~/.cache/ft-vm)
#   VM_BUILD  the build folder whose programs the jobs run (default build/dev)
#   VM_ACCEL  kvm, tcg or auto (default: kvm only when a probe boot works)
#   VM_KEEP   keep each job's work folder (images, console log) when set
#   VM_TESTS  a pattern of the vm-tests/ programs to run (default: all)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
vmdir="$repo/scripts/vm"
cache=${VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ft-vm}
build=$(cd "${VM_BUILD:-$repo/build/dev}" 2>/dev/null && pwd) || {
  echo "vm: no build folder ${VM_BUILD:-$repo/build/dev}" >&2
  exit 1
}
mkdir -p "$cache"

for tool in qemu-system-x86_64 busybox depmod; do
  command -v "$tool" > /dev/null || { echo "vm: $tool missing (scripts/install-deps.sh)" >&2; exit 1; }
done
read -r kver kdir < <("$vmdir/kernel.sh" "$cache")
kernel="$kdir/boot/vmlinuz-$kver"
top=$(mktemp -d "$build/vm-run.XXXXXX")
initrd="$top/initrd.gz"
VM_INITRD_MODULES="virtio_net virtio_console" "$vmdir/initramfs.sh" "$kver" "$kdir" "$initrd"
accel=$("$vmdir/accel.sh" "$kernel" "$initrd" "$top/probe")

jobs=("$@")
if [ ${#jobs[@]} -eq 0 ]; then
  for j in "$vmdir"/jobs/*.job; do jobs+=("$j"); done
fi

# Runs one job; returns its status.
run_job() {
  local desc=$1 name work rc start
  [ -f "$desc" ] || desc="$vmdir/jobs/$desc.job"
  [ -f "$desc" ] || { echo "vm: no job $1" >&2; return 1; }
  name=$(basename "$desc" .job)
  work="$top/$name"
  mkdir -p "$work/results"
  # What a job description may set; vm_host_start may add QEMU arguments
  # (a network or a virtio channel to a server it starts on the host).
  VM_LAYOUT= VM_JOB= VM_TIMEOUT=900 VM_MEMORY=2048 VM_CPUS=4 VM_MODULES= VM_USB_DEVICES=0
  VM_UDEV_SUBSYSTEMS=
  VM_QEMU_ARGS=() VM_GUEST_ENV=()
  vm_host_start() { :; }
  vm_host_stop() { :; }
  # shellcheck source=/dev/null
  . "$desc"
  [ -n "$VM_JOB" ] || { echo "vm: $desc sets no VM_JOB" >&2; return 1; }
  case $VM_LAYOUT in /*) ;; ?*) VM_LAYOUT="$vmdir/layouts/$VM_LAYOUT" ;; esac
  case $VM_JOB in /*) ;; *) VM_JOB="$vmdir/jobs/$VM_JOB" ;; esac

  local devices=()
  if [ -n "$VM_LAYOUT" ]; then
    local args
    args=$("$vmdir/devices.sh" "$VM_LAYOUT" "$work") || { echo "vm: $name: bad layout" >&2; return 1; }
    mapfile -t devices <<< "$args"
  fi
  {
    echo "VM_GUEST=$vmdir/guest.sh"
    echo "VM_JOB=$VM_JOB"
    echo "VM_REPO=$repo"
    echo "VM_BUILD=$build"
    echo "VM_KDIR=$kdir"
    echo "VM_KVER=$kver"
    echo "VM_MODULES=\"$VM_MODULES\""
    echo "VM_UDEV_SUBSYSTEMS=\"$VM_UDEV_SUBSYSTEMS\""
    echo "VM_USB_DEVICES=$VM_USB_DEVICES"
    echo "VM_LAYOUT=$VM_LAYOUT"
    echo "VM_TESTS=\"${VM_TESTS:-}\""
    for e in "${VM_GUEST_ENV[@]}"; do echo "$e"; done
  } > "$work/results/job.env"

  vm_host_start "$work" || { echo "vm: $name: host side did not start" >&2; vm_host_stop "$work"; return 1; }
  local cpu=max
  [ "$accel" = kvm ] && cpu=host
  start=$(date +%s)
  set +e
  timeout "$VM_TIMEOUT" qemu-system-x86_64 -accel "$accel" -cpu "$cpu" -m "$VM_MEMORY" \
    -smp "$VM_CPUS" -machine pc -display none -monitor none -no-reboot -nodefaults \
    -serial "file:$work/console.log" \
    -kernel "$kernel" -initrd "$initrd" -append "console=ttyS0 panic=-1 loglevel=4" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work/results,mount_tag=results,security_model=none" \
    "${devices[@]}" "${VM_QEMU_ARGS[@]}" > "$work/qemu.log" 2>&1
  local qrc=$?
  set -e
  vm_host_stop "$work"
  echo "---- $name: job output"
  cat "$work/results/job.log" 2>/dev/null || true
  rc=$(cat "$work/results/rc" 2>/dev/null || echo none)
  if [ "$rc" != 0 ]; then
    echo "---- $name: guest log"
    cat "$work/results/guest.log" 2>/dev/null || true
    echo "---- $name: console (qemu exit $qrc)"
    tail -n 60 "$work/console.log" 2>/dev/null || true
    cat "$work/qemu.log"
  fi
  echo "vm: $name $([ "$rc" = 0 ] && echo passed || echo "failed ($rc)") in $(($(date +%s) - start)) s ($accel)"
  [ "$rc" = 0 ]
}

status=0
for j in "${jobs[@]}"; do run_job "$j" || status=1; done
[ -n "${VM_KEEP:-}" ] && echo "vm: work kept in $top" || rm -rf "$top"
exit $status
