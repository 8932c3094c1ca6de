#!/usr/bin/env bash
# Prints the accelerator to boot with: "kvm" when a KVM guest really boots
# (a probe boot that must report back within a short timeout), else "tcg".
# /dev/kvm can exist on a CPU without virtualisation, and a boot then hangs.
# Usage: accel.sh KERNEL INITRD PROBE_RESULTS_DIR
set -uo pipefail
kernel=$1 initrd=$2 probe=$3
case ${VM_ACCEL:-auto} in kvm | tcg) echo "$VM_ACCEL"; exit 0 ;; esac
if [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ] || ! grep -qE '\b(vmx|svm)\b' /proc/cpuinfo; then
  echo tcg
  exit 0
fi
mkdir -p "$probe"
: > "$probe/job.env"
log="$probe/console.log"
timeout "${VM_KVM_PROBE_TIMEOUT:-15}" qemu-system-x86_64 -accel kvm -cpu host -m 256 \
  -display none -monitor none -no-reboot -serial "file:$log" \
  -kernel "$kernel" -initrd "$initrd" -append "console=ttyS0 quiet panic=-1 vm.probe" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$probe,mount_tag=results,security_model=none" > /dev/null 2>&1
if grep -q "vm-init: probe ok" "$log" 2>/dev/null; then echo kvm; else echo tcg; fi
