#!/usr/bin/env bash
# Turns a device layout into QEMU arguments, one per line, and makes the
# sticks' backing images in WORK. Usage: devices.sh LAYOUT WORK
#
# A layout has one device a line ("#" starts a comment):
#   ehci                    ICH9 EHCI (bus "ehci.0") with its three UHCI companions
#   hub      PORT           a hub on the EHCI bus at a port path ("1", "1.2")
#   stick    PORT [key=value ...]  a USB mass-storage stick (usb-bot + scsi-hd):
#                           size= (default 64M), vendor=, product=, serial=,
#                           removable=on|off (default on)
#   keyboard PORT           a USB keyboard
set -euo pipefail
layout=${1:?layout} work=${2:?work folder}
n=0
while read -r kind port rest; do
  kind=${kind%%#*}
  [ -n "$kind" ] || continue
  case $kind in
    ehci)
      echo "-device"; echo "ich9-usb-ehci1,id=ehci,addr=1d.7,multifunction=on"
      echo "-device"; echo "ich9-usb-uhci1,masterbus=ehci.0,firstport=0,addr=1d.0,multifunction=on"
      echo "-device"; echo "ich9-usb-uhci2,masterbus=ehci.0,firstport=2,addr=1d.1,multifunction=on"
      echo "-device"; echo "ich9-usb-uhci3,masterbus=ehci.0,firstport=4,addr=1d.2,multifunction=on"
      ;;
    hub)
      echo "-device"; echo "usb-hub,bus=ehci.0,port=$port"
      ;;
    keyboard)
      echo "-device"; echo "usb-kbd,bus=ehci.0,port=$port"
      ;;
    stick)
      n=$((n + 1))
      size=64M vendor= product= serial= removable=on
      for kv in ${rest%%#*}; do
        case ${kv%%=*} in
          size | vendor | product | serial | removable) eval "${kv%%=*}=\${kv#*=}" ;;
          *) echo "devices: unknown stick option $kv" >&2; exit 1 ;;
        esac
      done
      img="$work/stick$n.img"
      rm -f "$img"
      truncate -s "$size" "$img"
      echo "-drive"; echo "if=none,id=stick$n,file=$img,format=raw,cache=unsafe"
      echo "-device"; echo "usb-bot,id=bot$n,bus=ehci.0,port=$port${serial:+,serial=$serial}"
      echo "-device"
      echo "scsi-hd,bus=bot$n.0,scsi-id=0,lun=0,drive=stick$n,removable=$removable${vendor:+,vendor=$vendor}${product:+,product=$product}"
      ;;
    *) echo "devices: unknown device kind '$kind' in $layout" >&2; exit 1 ;;
  esac
done < "$layout"
