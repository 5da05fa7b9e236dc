#!/usr/bin/env bash
# Throughput and memory benchmark for karvo-print, and the start-up of both
# programs.
#
#   bench/run.sh [KARVO_PRINT_PATH]
#
# Generates source-like inputs (bench/genlines.py) in a temporary folder:
# 1 MB and 100 MB of ASCII, 1 MB and 100 MB of UTF-8 European text and
# 10 MB of Chinese and Japanese, of a small repertoire and of 3,000
# different ideographs.  Then, in rounds (PAIRS of them), each tool
# once a round and in a different order each round:
#   - the 100 MB ASCII text by karvo-print (1-Up, line numbers), enscript and
#     cat;
#   - the 100 MB European text by karvo-print --encoding utf-8 and enscript;
#   - the 10 MB CJK text by karvo-print --encoding utf-8 and paps;
#   - the 10 MB CJK text of 3,000 ideographs the same way.
# Prints each round's wall times and ratios, and the medians: throughput,
# peak RSS, and the median of the rounds' ratios.  Then karvo-print's peak
# RSS for the 1 MB input, for a 1 GB one (the 100 MB text over and over,
# when the disk has room), and with the documents going to a file and to
# standard output (a pipe).  Last come the start-up figures of
# bench/startup.sh and bench/window.sh (karvo, the window program, beside
# karvo-print: KARVO overrides its path).  Goals are printed next to the
# figures, never enforced: the script fails only when a tool is missing or a
# run fails.
# BIG_MB / SMALL_MB / HUGE_MB / CJK_MB / PAPS_MB / PAIRS / SEED override the
# defaults (100, 1, 1000, 10, CJK_MB, 5, 1); HUGE_MB=0 leaves the 1 GB runs
# out; PAPS_MB below CJK_MB gives paps only the first PAPS_MB of the CJK
# text (paps is slow), and its MB/s is compared as it is.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
window=${KARVO:-$(dirname "$karvo")/../shell/karvo}
big_mb=${BIG_MB:-100}
small_mb=${SMALL_MB:-1}
huge_mb=${HUGE_MB:-1000}
cjk_mb=${CJK_MB:-10}
paps_mb=${PAPS_MB:-$cjk_mb}
pairs=${PAIRS:-5}
seed=${SEED:-1}
timer=/usr/bin/time

die() { echo "run.sh: $*" >&2; exit 1; }

[[ -x $karvo ]] || die "karvo-print not found or not executable: $karvo (build it, or pass its path)"
[[ -x $window ]] || die "karvo not found or not executable: $window (build it, or set KARVO)"
command -v python3 >/dev/null || die "python3 not found (apt-get install python3)"
command -v enscript >/dev/null || die "enscript not found (apt-get install enscript)"
command -v paps >/dev/null || die "paps not found (apt-get install paps)"
if ! { [[ -x $timer ]] && $timer -f %e true 2>/dev/null; }; then
    die "GNU time not found at $timer (apt-get install time)"
fi
(( pairs > 0 )) || die "PAIRS must be positive"
awk -v p="$paps_mb" -v c="$cjk_mb" 'BEGIN { exit !(p > 0 && p <= c) }' || die "PAPS_MB must be above 0 and at most CJK_MB"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# karvo-print's saved settings would change its work: it starts from none.
export XDG_CONFIG_HOME=$tmp/config

gen() {     # gen FILE MB [CHARSET]
    python3 "$here/genlines.py" --size-mb "$2" --seed "$seed" --charset "${3:-ascii}" -o "$tmp/$1"
}
echo "generating the inputs (seed $seed) in $tmp ..."
gen small.txt "$small_mb"
gen big.txt "$big_mb"
gen european-small.txt "$small_mb" european
gen european.txt "$big_mb" european
gen cjk.txt "$cjk_mb" cjk
gen cjk-varied.txt "$cjk_mb" cjk-varied
if [[ $paps_mb == "$cjk_mb" ]]; then
    paps_input=$tmp/cjk.txt
    paps_varied_input=$tmp/cjk-varied.txt
else
    paps_input=$tmp/cjk-paps.txt    # the same seed: the same first lines
    paps_varied_input=$tmp/cjk-varied-paps.txt
    gen cjk-paps.txt "$paps_mb" cjk
    gen cjk-varied-paps.txt "$paps_mb" cjk-varied
fi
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
# $tmp/NAME.out, or with PIPE=1 into a pipe that cat empties.  Sets SECS
# (wall time, taken by bash around GNU time), KIB (peak RSS in KiB) and MB
# (input size).
measure() {
    local name=$1 input=$2; shift 2
    local rc=0 start end
    start=${EPOCHREALTIME//[!0-9]/}
    if [[ ${PIPE:-} == 1 ]]; then
        # With pipefail the status is time's, which is CMD's.
        $timer -f '%M' -o "$tmp/$name.time" "$@" 2>"$tmp/$name.err" | cat >/dev/null || rc=$?
    else
        $timer -f '%M' -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || rc=$?
    fi
    end=${EPOCHREALTIME//[!0-9]/}
    if (( rc != 0 )); then
        echo "run.sh: $name failed (exit $rc): $*" >&2
        tail -n 20 "$tmp/$name.err" >&2
        exit 1
    fi
    SECS=$(awk -v us=$(( end - start )) 'BEGIN { printf "%.4f", us / 1e6 }')
    KIB=$(tail -n 1 "$tmp/$name.time")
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

# The commands of the rounds: cmd_SET_TOOL, its input inputs[SET_TOOL].
# shellcheck disable=SC2034  # rounds takes them by name
{
    cmd_big_karvo=("$karvo" --layout 1 --line-numbers -o "$tmp/k.ps" "$tmp/big.txt")
    cmd_big_enscript=(enscript -q -p "$tmp/e.ps" "$tmp/big.txt")
    cmd_big_cat=(cat "$tmp/big.txt")
    cmd_european_karvo=("$karvo" --layout 1 --line-numbers --encoding utf-8 -o "$tmp/k.ps" "$tmp/european.txt")
    cmd_european_enscript=(enscript -q -p "$tmp/e.ps" "$tmp/european.txt")
    cmd_cjk_karvo=("$karvo" --layout 1 --line-numbers --encoding utf-8 -o "$tmp/k.ps" "$tmp/cjk.txt")
    cmd_cjk_paps=(paps "$paps_input")
    cmd_cjkvaried_karvo=("$karvo" --layout 1 --line-numbers --encoding utf-8 -o "$tmp/k.ps" "$tmp/cjk-varied.txt")
    cmd_cjkvaried_paps=(paps "$paps_varied_input")
}
declare -A inputs=(
    [big_karvo]=$tmp/big.txt [big_enscript]=$tmp/big.txt [big_cat]=$tmp/big.txt
    [european_karvo]=$tmp/european.txt [european_enscript]=$tmp/european.txt
    [cjk_karvo]=$tmp/cjk.txt [cjk_paps]=$paps_input
    [cjkvaried_karvo]=$tmp/cjk-varied.txt [cjkvaried_paps]=$paps_varied_input
)

# rounds SET TOOL... : PAIRS rounds, each tool once a round, the order
# turned by one each round; appends "round tool seconds KiB MB" to
# $tmp/SET.rounds.
rounds() {
    local set=$1; shift
    local tools=("$@") n=$# i j tool
    echo "running $set: ${tools[*]}, $pairs rounds ..."
    for tool in "${tools[@]}"; do cat "${inputs[${set}_$tool]}" >/dev/null; done     # into the page cache
    for (( i = 1; i <= pairs; i++ )); do
        for (( j = 0; j < n; j++ )); do
            tool=${tools[(i - 1 + j) % n]}
            local -n cmd="cmd_${set}_${tool}"
            measure "$set-$tool" "${inputs[${set}_$tool]}" "${cmd[@]}"
            unset -n cmd
            echo "$i $tool $SECS $KIB $MB" >>"$tmp/$set.rounds"
        done
    done
}

# report SET TITLE RATIO... : the rounds of SET and their medians.  A RATIO
# is A/B:rate:GOAL (A's MB/s over B's, at least GOAL) or A/B:time:GOAL (A's
# time over B's, at most GOAL).
report() {
    local set=$1 title=$2; shift 2
    echo
    echo "$title"
    awk -v ratios="$*" '
function name(t) { return t == "karvo" ? "karvo-print" : t }
function median(list,    n, v, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) {          # insertion sort, n is small
        x = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > x; j--) v[j + 1] = v[j]
        v[j + 1] = x
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function yes(c) { return c ? "met" : "NOT met" }
{
    r = $1; t = $2
    if (!(t in seen)) { seen[t] = 1; order[++tools] = t }
    s[r, t] = $3; k[r, t] = $4; m[t] = $5
    rates[t] = rates[t] " " ($3 > 0 ? $5 / $3 : 0); rss[t] = rss[t] " " $4
    if (r > last) last = r
}
END {
    nr = split(ratios, spec, " ")
    head = sprintf("%-6s", "round")
    for (i = 1; i <= tools; i++) head = head sprintf(" %13s %8s", name(order[i]) " s", "MB/s")
    for (q = 1; q <= nr; q++) {
        split(spec[q], part, ":"); split(part[1], ab, "/")
        label[q] = name(ab[1]) "/" name(ab[2]) (part[2] == "rate" ? " MB/s" : " time")
        head = head sprintf(" %*s", length(label[q]) > 10 ? length(label[q]) : 10, label[q])
    }
    print head
    for (r = 1; r <= last; r++) {
        line = sprintf("%-6d", r)
        for (i = 1; i <= tools; i++) {
            t = order[i]
            line = line sprintf(" %13.3f %8.1f", s[r, t], s[r, t] > 0 ? m[t] / s[r, t] : 0)
        }
        for (q = 1; q <= nr; q++) {
            split(spec[q], part, ":"); split(part[1], ab, "/")
            a = s[r, ab[1]]; b = s[r, ab[2]]
            if (part[2] == "rate")
                x = a > 0 && b > 0 ? (m[ab[1]] / a) / (m[ab[2]] / b) : 0
            else
                x = b > 0 ? a / b : 0
            ratio[q] = ratio[q] " " x
            line = line sprintf(" %*.2fx", (length(label[q]) > 10 ? length(label[q]) : 10) - 1, x)
        }
        print line
    }
    for (i = 1; i <= tools; i++) {
        t = order[i]
        printf "  %-12s %6.1f MB: median %8.1f MB/s, peak RSS %8.2f MiB\n", name(t), m[t], median(rates[t]), median(rss[t]) / 1024
    }
    for (q = 1; q <= nr; q++) {
        split(spec[q], part, ":"); split(part[1], ab, "/")
        x = median(ratio[q])
        if (part[2] == "rate")
            printf "  throughput %s/%s, median of the rounds: %.1fx   (goal: >= %sx, %s)\n", name(ab[1]), name(ab[2]), x, part[3], yes(x >= part[3])
        else
            printf "  time %s/%s, median of the rounds: %.2fx   (goal: <= %sx, %s)\n", name(ab[1]), name(ab[2]), x, part[3], yes(x <= part[3])
    }
}' "$tmp/$set.rounds"
}

rounds big karvo enscript cat
rounds european karvo enscript
rounds cjk karvo paps
rounds cjkvaried karvo paps
run karvo-print-small "$tmp/small.txt" "$karvo" --layout 1 --line-numbers -o "$tmp/k1.ps" "$tmp/small.txt"
run european-small "$tmp/european-small.txt" "$karvo" --layout 1 --line-numbers --encoding utf-8 -o "$tmp/k1.ps" "$tmp/european-small.txt"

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

report big "${big_mb} MB source-like ASCII text, 1-Up with line numbers (karvo-print --layout 1 --line-numbers -o FILE, enscript -q -p FILE, cat)" \
    karvo/enscript:rate:15 karvo/cat:time:1.3
awk -v s="${secs[karvo-print-small]}" -v k="${kib[karvo-print-small]}" -v m="${mb[karvo-print-small]}" \
    'BEGIN { printf "  karvo-print on %.1f MB: %.3f s, %.1f MB/s, peak RSS %.2f MiB\n", m, s, (s > 0 ? m / s : 0), k / 1024 }'

report european "${big_mb} MB UTF-8 European text (German, French, Polish, Czech in source-like lines; karvo-print also --encoding utf-8)" \
    karvo/enscript:rate:10
awk -v small="${kib[european-small]}" -v sm="${mb[european-small]}" -v big="$(awk '$2 == "karvo" { print $4 }' "$tmp/european.rounds" | sort -n | tail -n 1)" -v bm="$big_mb" '
function yes(c) { return c ? "met" : "NOT met" }
BEGIN {
    d = big - small; if (d < 0) d = -d
    printf "  karvo-print peak RSS, %.1f MB: %.2f MiB, %s MB (highest of the rounds): %.2f MiB, spread %.2f MiB   (goal: flat within 0.5 MiB, %s)\n",
        sm, small / 1024, bm, big / 1024, d / 1024, yes(d <= 512)
}'

paps_note=
if [[ $paps_input != "$tmp/cjk.txt" ]]; then
    paps_note="; paps measured on the first $paps_mb MB only, its MB/s taken for the whole"
fi
report cjk "${cjk_mb} MB UTF-8 Chinese and Japanese text (karvo-print --encoding utf-8, paps$paps_note)" \
    karvo/paps:rate:100
report cjkvaried "${cjk_mb} MB of the same lines of 3,000 different ideographs (karvo-print --encoding utf-8, paps$paps_note)" \
    karvo/paps:rate:100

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
echo
"$here/window.sh" "$window"
