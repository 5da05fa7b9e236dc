#!/usr/bin/env bash
# Throughput and memory benchmark for karvo-print.
#
#   bench/run.sh [KARVO_PRINT_PATH]
#
# Generates a 1 MB and a 100 MB source-like input (bench/genlines.py) in a
# temporary folder, converts the big one with karvo-print (1-Up, line numbers),
# enscript and plain cat, and prints wall time, throughput and peak RSS.
# karvo-print also runs on the 1 MB input so its peak RSS can be compared.
# Goals are printed next to the figures, never enforced: the script fails only
# when a tool is missing or a run fails.  BIG_MB / SMALL_MB / SEED override
# the defaults (100, 1, 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
big_mb=${BIG_MB:-100}
small_mb=${SMALL_MB:-1}
seed=${SEED:-1}
timer=/usr/bin/time

die() { echo "run.sh: $*" >&2; exit 1; }

[[ -x $karvo ]] || die "karvo-print not found or not executable: $karvo (build it, or pass its path)"
command -v python3 >/dev/null || die "python3 not found (apt-get install python3)"
command -v enscript >/dev/null || die "enscript not found (apt-get install enscript)"
if ! { [[ -x $timer ]] && $timer -f %e true 2>/dev/null; }; then
    die "GNU time not found at $timer (apt-get install time)"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "generating ${small_mb} MB and ${big_mb} MB inputs (seed $seed) in $tmp ..."
python3 "$here/genlines.py" --size-mb "$small_mb" --seed "$seed" -o "$tmp/small.txt"
python3 "$here/genlines.py" --size-mb "$big_mb" --seed "$seed" -o "$tmp/big.txt"

# measure NAME INPUT CMD... : runs CMD under GNU time; stdout of CMD goes to
# $tmp/NAME.out.  Sets SECS, KIB (peak RSS in KiB) and MB (input size).
measure() {
    local name=$1 input=$2; shift 2
    local rc=0
    $timer -f '%e %M' -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || rc=$?
    if (( rc != 0 )); then
        echo "run.sh: $name failed (exit $rc): $*" >&2
        tail -n 20 "$tmp/$name.err" >&2
        exit 1
    fi
    read -r SECS KIB < <(tail -n 1 "$tmp/$name.time")
    MB=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1e6 }')
    rm -f "$tmp/$name.out" "$tmp"/*.ps      # outputs can be large; free the disk
}

declare -A secs kib mb
run() {
    local name=$1; shift
    echo "running $name ..."
    measure "$name" "$@"
    secs[$name]=$SECS kib[$name]=$KIB mb[$name]=$MB
}

run cat                  "$tmp/big.txt"   cat "$tmp/big.txt"   # also warms the page cache
run enscript             "$tmp/big.txt"   enscript -q -p "$tmp/enscript.ps" "$tmp/big.txt"
run karvo-print-small    "$tmp/small.txt" "$karvo" --layout 1 --line-numbers -o "$tmp/k1.ps" "$tmp/small.txt"
run karvo-print          "$tmp/big.txt"   "$karvo" --layout 1 --line-numbers -o "$tmp/k2.ps" "$tmp/big.txt"

echo
awk -v big="$big_mb" -v small="$small_mb" \
    -v ks="${secs[karvo-print]}"         -v kk="${kib[karvo-print]}"         -v km="${mb[karvo-print]}" \
    -v ss="${secs[karvo-print-small]}"   -v sk="${kib[karvo-print-small]}"   -v sm="${mb[karvo-print-small]}" \
    -v es="${secs[enscript]}"            -v ek="${kib[enscript]}"            -v em="${mb[enscript]}" \
    -v cs="${secs[cat]}"                 -v ck="${kib[cat]}"                 -v cm="${mb[cat]}" '
function rate(m, s) { return s > 0 ? sprintf("%.1f", m / s) : "-" }
function row(t, m, s, k) { printf "%-14s %9s %9.2f %9s %10.1f\n", t, m, s, rate(m, s), k / 1024 }
function yes(c) { return c ? "met" : "NOT met" }
BEGIN {
    printf "%-14s %9s %9s %9s %10s\n", "tool", "input MB", "seconds", "MB/s", "RSS MiB"
    row("karvo-print", km, ks, kk)
    row("karvo-print", sm, ss, sk)
    row("enscript", em, es, ek)
    row("cat", cm, cs, ck)
    print ""
    kr = ks > 0 ? km / ks : 0; er = es > 0 ? em / es : 0
    if (kr > 0 && er > 0) {
        ratio = kr / er
        printf "throughput karvo-print/enscript: %.1fx   (goal: >= 10x, %s)\n", ratio, yes(ratio >= 10)
    } else {
        printf "throughput karvo-print/enscript: - (a run took under 0.01 s; use a larger BIG_MB)\n"
    }
    d = (kk - sk) / 1024
    printf "karvo-print peak RSS: %.1f MiB at %s MB, %.1f MiB at %s MB, diff %+.2f MiB\n", sk / 1024, sm, kk / 1024, km, d
    printf "  goal: flat, within 1 MiB (%s); under 16 MiB (%s)\n", yes(d <= 1 && d >= -1), yes(kk < 16 * 1024 && sk < 16 * 1024)
}'
