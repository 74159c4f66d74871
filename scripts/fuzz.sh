#!/usr/bin/env bash
# Runs every libFuzzer target of a build made with -DOLVIX_FUZZ=ON, one after the other, each for
# SECONDS (default 60), starting from the seed corpus in fuzz/corpus/<target>. New inputs go into a
# scratch folder, so the repository's seeds stay as they are. A crash, a sanitizer report or a broken
# property stops with the failing input saved in the scratch folder (printed), and a non-zero exit.
#
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-asan}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$build_dir"/bin/fuzz_*; do targets+=("$(basename "$f")"); done
fi
scratch=$(mktemp -d /tmp/olvix-fuzz-XXXXXX)
echo "fuzzing ${#targets[@]} targets for ${seconds}s each (scratch: $scratch)"
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    mkdir -p "$scratch/$name"
    log="$scratch/$name.log"
    if ! "$build_dir/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/$name-" \
        "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "FAIL: $target (input kept in $scratch)"
        exit 1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "$target: $runs executions in ${seconds}s"
done
rm -rf "$scratch"
