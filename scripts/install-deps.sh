#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Olvix needs.
# Packages already present are left alone; nothing is downloaded when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libxcb1-dev
    libhpdf-dev libxlsxwriter-dev libfontconfig-dev libharfbuzz-dev libudev-dev libsystemd-dev systemd
    fonts-wqy-zenhei fonts-liberation2 fonts-urw-base35 poppler-utils poppler-data unzip
    xvfb xauth xdotool imagemagick python3 weston qt6-wayland
    at-spi2-core python3-pyatspi dbus dbus-bin
    dpkg-dev file lintian desktop-file-utils appstream man-db groff-base
    clang libclang-rt-14-dev
    libpq-dev postgresql libzip-dev libqpdf-dev qpdf
    locales
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The reports are tested under languages whose decimal mark is a comma (German, French) and whose
# letters case differently (Turkish): those locales are generated when they are missing.
test_locales=(de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8)
generate=0
for l in "${test_locales[@]}"; do
    if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
        generate=1
        if ! grep -qx "$l UTF-8" /etc/locale.gen; then
            echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    fi
done
if [ $generate -ne 0 ]; then
    $SUDO locale-gen >/dev/null
fi
