#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each one for a
# fixed time from a copy of its seed corpus, so the repository is never
# written. Exits non-zero on the first finding, after printing the path
# of the input that caused it and a hex dump of it.
#
#   fuzz/run.sh [SECONDS_PER_TARGET]    (15 by default)
#
# JOBS sets the parallel jobs of the build (all processors by default).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-15}
targets=(fuzz_body fuzz_text fuzz_document fuzz_settings fuzz_resolve fuzz_facecache)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVO_FUZZ=ON -DKARVO_WERROR=ON \
    -DKARVO_TESTS=OFF
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

# The targets write their files under TMPDIR; memory is much faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/karvo-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
findings=$(pwd)/build-fuzz/findings

for target in "${targets[@]}"; do
    corpus=$scratch/$target
    rm -rf "${findings:?}/$target"
    mkdir -p "$corpus" "$findings/$target"
    cp fuzz/corpus/"$target"/* "$corpus"/
    log=$scratch/$target.log
    status=0
    ./build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$target/" "$corpus" >"$log" 2>&1 || status=$?
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz/run.sh: $target: ${rate:-?} exec/s, $(ls "$corpus" | wc -l) inputs, status $status"
    if [ "$status" -ne 0 ]; then
        # From the broken rule or the sanitizer's report on.
        sed -n '/^karvo fuzz:\|ERROR:/,$p' "$log" | head -n 60
        for input in "$findings/$target"/*; do
            [ -f "$input" ] || continue
            echo "fuzz/run.sh: $target: finding in $input"
            od -A x -t x1z -v "$input" | head -n 64
        done
        echo "fuzz/run.sh: reproduce with build-fuzz/fuzz/$target FILE" >&2
        exit 1
    fi
done
