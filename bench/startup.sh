#!/usr/bin/env bash
# Start-up benchmark: many separate calls on small files, as scripts and
# print filters make them.
#
#   bench/startup.sh [KARVO_PRINT_PATH]
#
# Cuts a source-like text (bench/genlines.py) into files of whole lines of at
# most 2,000 bytes, then runs karvo-print, enscript -q -p - and cat once on
# each file, the three in turn and in a different order on each file, each
# writing to standard output (/dev/null).  Prints the median, lowest and
# highest wall time of a call for each, and karvo-print's median over
# enscript's.  A call's time is taken by bash around the command, so it holds
# the start of a process; cat shows what that alone costs.  The goal is
# printed next to the figures, never enforced.  CALLS / FILE_BYTES / SEED
# override the defaults (1000, 2000, 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
calls=${CALLS:-1000}
file_bytes=${FILE_BYTES:-2000}
seed=${SEED:-1}

die() { echo "startup.sh: $*" >&2; exit 1; }

[[ -x $karvo ]] || die "karvo-print not found or not executable: $karvo (build it, or pass its path)"
command -v python3 >/dev/null || die "python3 not found (apt-get install python3)"
command -v enscript >/dev/null || die "enscript not found (apt-get install enscript)"
(( calls > 0 && file_bytes > 0 )) || die "CALLS and FILE_BYTES must be positive"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-startup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# karvo-print's saved settings would change its work: it starts from none.
export XDG_CONFIG_HOME=$tmp/config

# A cut file holds a little less than file_bytes, as it ends at a line's
# end; a fifth more text than calls * file_bytes makes enough of them.
echo "cutting $calls files of up to $file_bytes bytes (seed $seed) in $tmp ..."
mb=$(awk -v n="$calls" -v b="$file_bytes" 'BEGIN { printf "%.6f", n * b * 1.2 / 1e6 }')
python3 "$here/genlines.py" --size-mb "$mb" --seed "$seed" -o "$tmp/text.txt"
mkdir "$tmp/in"
split -C "$file_bytes" -a 6 -d "$tmp/text.txt" "$tmp/in/f"
mapfile -t files < <(find "$tmp/in" -type f -name 'f*' | sort | head -n "$calls")
(( ${#files[@]} == calls )) || die "cut only ${#files[@]} files"

tools=(karvo-print enscript cat)
# call TOOL FILE : one call, its wall time in microseconds appended to
# $tmp/TOOL.us.  EPOCHREALTIME's decimal sign follows the locale; the
# digits alone are the microseconds.
call() {
    local tool=$1 file=$2 start end rc=0
    start=${EPOCHREALTIME//[!0-9]/}
    case $tool in
        karvo-print) "$karvo" "$file" >/dev/null 2>"$tmp/err" || rc=$? ;;
        enscript)    enscript -q -p - "$file" >/dev/null 2>"$tmp/err" || rc=$? ;;
        cat)         cat "$file" >/dev/null 2>"$tmp/err" || rc=$? ;;
    esac
    end=${EPOCHREALTIME//[!0-9]/}
    if (( rc != 0 )); then
        echo "startup.sh: $tool failed (exit $rc) on $file" >&2
        cat "$tmp/err" >&2
        exit 1
    fi
    echo $(( end - start )) >>"$tmp/$tool.us"
}

echo "running $calls calls of each of ${tools[*]} ..."
for tool in "${tools[@]}"; do call "$tool" "${files[0]}"; : >"$tmp/$tool.us"; done   # warm-up
for (( i = 0; i < calls; i++ )); do
    for (( j = 0; j < ${#tools[@]}; j++ )); do
        call "${tools[(i + j) % ${#tools[@]}]}" "${files[i]}"
    done
done

# stats TOOL : median, lowest and highest of its calls, in microseconds.
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

echo
printf "%-12s %7s %12s %12s %12s\n" "tool" "calls" "median ms" "lowest ms" "highest ms"
declare -A median
for tool in "${tools[@]}"; do
    read -r m lo hi < <(stats "$tool")
    median[$tool]=$m
    awk -v t="$tool" -v n="$calls" -v m="$m" -v lo="$lo" -v hi="$hi" \
        'BEGIN { printf "%-12s %7d %12.3f %12.3f %12.3f\n", t, n, m / 1000, lo / 1000, hi / 1000 }'
done
awk -v k="${median[karvo-print]}" -v e="${median[enscript]}" 'BEGIN {
    r = k / e
    printf "\nper call, karvo-print/enscript: %.2fx   (goal: <= 1x, %s)\n", r, r <= 1 ? "met" : "NOT met"
}'
