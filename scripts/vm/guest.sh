#!/usr/bin/env bash
# The guest side, run as root inside the VM on the overlay of the host's root:
# loads the USB, SCSI, sg and usbip modules, starts udevd, the system D-Bus and
# udisksd as a desktop has them, runs the job script and records its status
# in the results share. It runs as the VM's first process and powers the VM
# off at the end.
set -uo pipefail
results=/vm-results
exec > "$results/guest.log" 2>&1 < /dev/null
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
set -a
# shellcheck source=/dev/null
. "$results/job.env"
set +a
log() { echo "guest: $(cut -d" " -f1 /proc/uptime) s: $*"; }

mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/udev /run/dbus /run/lock /lib/modules
mount --bind "$VM_KDIR/lib/modules" /lib/modules
ip link set lo up 2>/dev/null || true

log "loading modules"
# vhci-hcd brings 16 buses of its own (8 controllers of a USB 2 and a USB 3
# root hub): only jobs that attach USB/IP devices load it (VM_MODULES).
for m in usbcore ehci-pci uhci-hcd usb-storage sd_mod sg usbhid hid-generic usbip-core \
  ${VM_MODULES:-}; do
  modprobe "$m" || log "modprobe $m failed"
done

# Only the devices the checks look at are announced again: a coldplug of
# every device loads drivers for CPU features and the like, which takes
# minutes without KVM.
log "starting udevd"
/lib/systemd/systemd-udevd --daemon --resolve-names=never
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add --subsystem-match=usb --subsystem-match=block \
  --subsystem-match=scsi --subsystem-match=scsi_disk --subsystem-match=scsi_generic \
  --subsystem-match=scsi_device --subsystem-match=bdi ${VM_UDEV_SUBSYSTEMS:-}
udevadm settle --timeout=60 || log "udev did not settle"
log "starting D-Bus and udisksd"

dbus-daemon --system --fork --nopidfile || log "no system bus"
/usr/libexec/udisks2/udisksd --no-debug > /run/udisksd.log 2>&1 &
for _ in $(seq 1 100); do
  timeout 2 udisksctl status > /dev/null 2>&1 && break
  sleep 0.2
done
timeout 5 udisksctl status > /dev/null 2>&1 || log "udisksd did not come up"

# USB devices take a moment to enumerate after the controllers load (devices
# only: "1-1.2", not their interfaces "1-1.2:1.0").
for _ in $(seq 1 ${VM_SETTLE_TRIES:-100}); do
  [ "$(ls /sys/bus/usb/devices | grep -c -E '^[0-9]+-[0-9.]+$')" -ge "${VM_USB_DEVICES:-0}" ] && break
  sleep 0.2
done
udevadm settle --timeout=60 || true

log "running $VM_JOB"
cd "$VM_REPO"
export QT_QPA_PLATFORM=offscreen HOME=/tmp
start=$(date +%s)
bash "$VM_JOB" > "$results/job.log" 2>&1
rc=$?
log "job finished with $rc after $(($(date +%s) - start)) s"
echo "$rc" > "$results/rc"
cp /run/udisksd.log "$results/" 2>/dev/null
dmesg > "$results/dmesg.log" 2>/dev/null
sync
umount "$results" 2>/dev/null
busybox poweroff -f
