#!/usr/bin/env bash
# Installs what is missing, builds Olvix and runs it: writes a generated sample download into the
# Data folder of the data root and prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${OLVIX_BUILD_DIR:-build}
root=${NIMBREL_ROOT:-$HOME/Nimbrel}
mkdir -p "$root/Data"
sample="$root/Data/sample-download.bin"
"$build_dir/bin/olvix-cli" sample "$sample" --seed "${OLVIX_SEED:-1}"
echo "Sample download written to $sample"
"$build_dir/bin/olvix-cli" summary "$sample"
