#!/usr/bin/env bash
# Guest side of the usbip job: attaches every device the host's
# sim-usbip-server exports, then shows what the kernel made of them.
set -uo pipefail
ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0 || { echo "no network"; exit 1; }
echo "== usbip list"
usbip --tcp-port "$USBIP_PORT" list -r 10.0.2.2 || exit 1
for b in $USBIP_BUSIDS; do
  echo "== attach $b"
  usbip --tcp-port "$USBIP_PORT" attach -r 10.0.2.2 -b "$b" || exit 1
done
for _ in $(seq 1 100); do
  [ "$(lsblk -d -n -o TRAN | grep -c usb)" -ge 4 ] && break
  sleep 0.3
done
udevadm settle --timeout=60
echo "== lsusb -t"
lsusb -t
echo "== lsblk"
lsblk -o NAME,SIZE,RM,VENDOR,MODEL,SERIAL,TRAN
echo "== usbip port"
usbip port
echo "== dmesg"
dmesg | grep -i -E "usb|scsi|sd |vhci" | tail -80
