#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the demo and the
# benchmarks' peer tools need,
# and any further packages named as arguments (a check's own tools).
# Packages already present are left alone; runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev libudev-dev libdbus-1-dev
  dosfstools mtools usb.ids testdisk
  xvfb xauth libx11-dev poppler-utils
  qemu-system-x86 busybox-static kmod udev dbus udisks2 usbutils usbip
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
