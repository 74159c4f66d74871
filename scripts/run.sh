#!/usr/bin/env bash
# Installs what is missing, builds Olvix and starts it.
# - With a display: the desktop window; when no logger is attached, a simulated one is plugged in
#   shortly after start (F8 unplugs and plugs it again).
# - Without a display: the headless demo. The simulated logger is downloaded, the .bin file is saved
#   in the data folder, and a picture of each page is written into the data root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${OLVIX_BUILD_DIR:-build}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build_dir/bin/Olvix" --simulate-logger-if-absent "$@"
fi

echo "No display: running the headless demo (data root ${NIMBREL_ROOT:-$HOME/Nimbrel})."
QT_QPA_PLATFORM=offscreen "$build_dir/bin/Olvix" --demo "$@"
