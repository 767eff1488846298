#!/usr/bin/env bash
# Installs the Debian packages Ondravela Studio needs to build, run and test
# (python3 reads the written workbooks back in the Excel export tests;
# numpy and scipy are the fit benchmark's reference).
# Idempotent: only packages that are missing are installed. Works as root or
# through sudo. Further package names given as arguments are installed too
# (scripts/package.sh names the packaging tools).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6opengl6-dev
  libqcustomplot-dev libeigen3-dev libxlsxwriter-dev
  libudev-dev libx11-dev libgl-dev
  fonts-cmu
  python3 python3-numpy python3-scipy
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
