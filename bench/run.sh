#!/usr/bin/env bash
# Throughput and memory benchmark for karvo-print.
#
#   bench/run.sh [KARVO_PRINT_PATH]
#
# Generates a 1 MB and a 100 MB source-like input (bench/genlines.py) in a
# temporary folder, converts the big one with karvo-print (1-Up, line numbers),
# enscript and plain cat, and prints wall time, throughput and peak RSS.
# karvo-print's peak RSS is also taken for the 1 MB input, for a 1 GB one (the
# 100 MB text over and over, when the disk has room), and with the documents
# going to a file and to standard output (a pipe).  Last come the start-up
# figures of bench/startup.sh.  Goals are printed next to the figures, never
# enforced: the script fails only when a tool is missing or a run fails.
# BIG_MB / SMALL_MB / HUGE_MB / SEED override the defaults (100, 1, 1000, 1);
# HUGE_MB=0 leaves the 1 GB runs out.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
big_mb=${BIG_MB:-100}
small_mb=${SMALL_MB:-1}
huge_mb=${HUGE_MB:-1000}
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
# The 1 GB input (the big one, whole, as often as it takes) and its
# document in a file need about 2.5 times its size on the disk.
huge=
if (( huge_mb > 0 )); then
    free_mb=$(df -Pk "$tmp" | awk 'NR == 2 { printf "%d", $4 * 1024 / 1e6 }')
    if (( free_mb >= huge_mb * 5 / 2 )); then
        echo "making a ${huge_mb} MB input of the ${big_mb} MB one ..."
        huge=$tmp/huge.txt
        : >"$huge"
        while (( $(stat -c %s "$huge") < huge_mb * 1000000 )); do
            cat "$tmp/big.txt" >>"$huge"
        done
    else
        echo "leaving out the ${huge_mb} MB runs: $free_mb MB free in $tmp"
    fi
fi

# measure NAME INPUT CMD... : runs CMD under GNU time; stdout of CMD goes to
# $tmp/NAME.out, or with PIPE=1 into a pipe that cat empties.  Sets SECS,
# KIB (peak RSS in KiB) and MB (input size).
measure() {
    local name=$1 input=$2; shift 2
    local rc=0
    if [[ ${PIPE:-} == 1 ]]; then
        # With pipefail the status is time's, which is CMD's.
        $timer -f '%e %M' -o "$tmp/$name.time" "$@" 2>"$tmp/$name.err" | cat >/dev/null || rc=$?
    else
        $timer -f '%e %M' -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || rc=$?
    fi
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

# Peak RSS alone: the documents to a file and to standard output, from the
# smallest input to the largest.
memory_runs=()
for size in small big ${huge:+huge}; do
    input=$tmp/$size.txt
    cat "$input" >/dev/null     # into the page cache, as the big one already is
    run "rss-$size-file" "$input" "$karvo" --layout 1 --line-numbers -o "$tmp/k3.ps" "$input"
    PIPE=1 run "rss-$size-stdout" "$input" "$karvo" --layout 1 --line-numbers "$input"
    memory_runs+=("rss-$size-file" "rss-$size-stdout")
done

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
}'

echo
for name in "${memory_runs[@]}"; do
    echo "$name ${mb[$name]} ${kib[$name]}"
done | awk '
function yes(c) { return c ? "met" : "NOT met" }
{
    split($1, part, "-"); to = part[3] == "file" ? "a file" : "standard output (a pipe)"
    printf "karvo-print peak RSS, %8s MB to %-26s %6.2f MiB\n", $2, to, $3 / 1024
    if (NR == 1 || $3 < lo) lo = $3
    if (NR == 1 || $3 > hi) hi = $3
    if (NR == 1) first = $2
    last = $2
}
END {
    printf "  from %s MB to %s MB: %.2f to %.2f MiB, spread %.2f MiB\n", first, last, lo / 1024, hi / 1024, (hi - lo) / 1024
    printf "  goal: under 4 MiB (%s), flat within 0.5 MiB (%s)\n", yes(hi < 4 * 1024), yes(hi - lo <= 512)
}'

echo
"$here/startup.sh" "$karvo"
