#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Olvix needs.
# Packages already present are left alone; nothing is downloaded when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libhpdf-dev libxlsxwriter-dev libfontconfig-dev libharfbuzz-dev libudev-dev libsystemd-dev systemd
    fonts-wqy-zenhei fonts-liberation2 fonts-urw-base35 poppler-utils poppler-data unzip
    xvfb xauth xdotool imagemagick python3 weston qt6-wayland
    at-spi2-core python3-pyatspi dbus dbus-bin
    dpkg-dev file lintian desktop-file-utils appstream man-db groff-base
    clang libclang-rt-14-dev
    libpq-dev postgresql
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
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
