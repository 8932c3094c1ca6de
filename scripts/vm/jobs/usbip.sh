#!/usr/bin/env bash
# Guest side of the usbip job: attaches every device the host's
# sim-usbip-server exports through vhci-hcd, runs the drive tests of the
# build's vm-tests-usbip/ folder (SG_IO pass-through to the controllers),
# writes and checks a FAT volume on each drive, runs zamble's transfer tests
# on the test device through usbfs, and detaches one drive in the middle of a
# read, which must end that read with an error and leave the others working;
# then the station runs MP and QC on the drives (and fails the slot of a
# drive detached in the middle of MP).
set -uo pipefail
fail=0
check() { echo "check: $*"; }
bad() { echo "FAILED: $*"; fail=1; }

ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0 || { echo "no network"; exit 1; }
usbip_() { timeout 30 usbip --tcp-port "$USBIP_PORT" "$@"; }
echo "== usbip list"
usbip_ list -r 10.0.2.2 || exit 1
start=$(date +%s.%N)
# The tool fails now and then to open vhci's sysfs while the kernel is
# still busy with the device before; it is tried again then.
attach() {
  for _ in 1 2 3 4 5; do
    usbip_ attach -r 10.0.2.2 -b "$1" && return 0
    sleep 1
  done
  return 1
}
for b in $USBIP_BUSIDS; do
  attach "$b" || bad "attach $b"
done
drives=()
for _ in $(seq 1 200); do
  # shellcheck disable=SC2207
  drives=($(lsblk -d -n -o NAME,VENDOR,TRAN | awk '$2 == "QXTEK" && $3 == "usb" {print $1}'))
  [ "${#drives[@]}" -ge 4 ] && break
  sleep 0.2
done
udevadm settle --timeout=60
echo "attached in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
[ "${#drives[@]}" -ge 4 ] || { bad "only ${#drives[@]} drives: ${drives[*]}"; exit 1; }
echo "== lsusb -t"
lsusb -t | grep -v -E '^/:.*vhci_hcd.*(5000M)$'
echo "== lsblk"
lsblk -o NAME,SIZE,RM,VENDOR,MODEL,SERIAL,TRAN
echo "== test device"
lsusb -v -d 1234:7000 2> /dev/null | grep -E 'bcdUSB|idVendor|idProduct|iSerial|bEndpointAddress|wMaxPacketSize|Transfer Type' || bad "no test device"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_test() {
  local t="$VM_BUILD/vm-tests-usbip/$1"
  echo "== $1"
  [ -x "$t" ] || { bad "no $t"; return; }
  "$t" --gtest_color=no || bad "$1"
}
run_test usbip_rig_drives_vm_test

for d in "${drives[@]}"; do
  echo "== FAT on $d"
  mkfs.fat -n RIGDRIVE "/dev/$d" > /dev/null || { bad "mkfs.fat $d"; continue; }
  sync
  echo 3 > /proc/sys/vm/drop_caches
  fsck.fat -n "/dev/$d" || bad "fsck.fat $d"
done

run_test zamble_usbip_vm_test

# A drive detached in the middle of a read: the read ends with an error, the
# others still answer.
victim=${drives[-1]}
# The vhci port the drive hangs on: its local bus id ("1-4") in sysfs, then
# the port `usbip port` lists it under.
vlocal=$(readlink -f "/sys/block/$victim" | sed -n 's|.*/usb[0-9]*/\([0-9]*-[0-9.]*\)/.*|\1|p')
vport=$(usbip port 2> /dev/null | awk -v want="$vlocal" '
  /^Port [0-9]+:/ {p = $2; sub(":", "", p)} $1 == want {print p + 0}')
echo "== detach $victim (vhci port $vport) in a read"
timeout 120 dd if="/dev/$victim" of=/dev/null bs=4k iflag=direct count=1000000 2> /tmp/dd.err &
ddpid=$!
sleep 1
usbip port > /dev/null
usbip detach -p "$vport" || bad "detach port $vport"
wait $ddpid
ddrc=$?
cat /tmp/dd.err
if [ "$ddrc" -eq 124 ]; then
  bad "the read on the detached drive hung"
elif [ "$ddrc" -eq 0 ]; then
  bad "the read on the detached drive ended well"
else
  check "the read on the detached drive failed ($ddrc)"
fi
sleep 1
[ -b "/dev/$victim" ] && bad "/dev/$victim still there"
for d in "${drives[@]:0:${#drives[@]}-1}"; do
  timeout 30 dd if="/dev/$d" of=/dev/null bs=512 count=8 iflag=direct 2> /dev/null ||
    bad "$d no longer reads"
done
# The station's production and quality check on the drives (the test plugs
# the detached drive back).
run_test trellon_usbip_vm_test

echo "== dmesg (usb, scsi)"
dmesg | grep -E 'usb |scsi|sd |vhci|usb-storage' | tail -40
exit $fail
