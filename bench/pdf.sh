#!/usr/bin/env bash
# PDF against PostScript: the same 10 MB source-like ASCII text (genlines.py)
# printed by karvo-print to a PostScript file and to a PDF, in turn, RUNS
# times each (5 unless given), 1-Up with line numbers:
#
#   bench/pdf.sh [KARVO_PRINT_PATH]      # default: build/cli/karvo-print
#
# Prints the median, lowest and highest wall time of each, their ratio and
# the two files' sizes. Goals, printed beside the figures and never
# enforced: the PDF in at most 3 times the PostScript's time, and no
# bigger than it. PDF_MB overrides the 10 MB.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-build/cli/karvo-print}
[[ -x $karvo ]] || { echo "pdf.sh: no karvo-print at $karvo" >&2; exit 1; }
runs=${RUNS:-5}
size_mb=${PDF_MB:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config SOURCE_DATE_EPOCH=1700000000
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

python3 "$here/genlines.py" --size-mb "$size_mb" --seed 1 --charset ascii -o "$tmp/in.txt"
: >"$tmp/ps.us"
: >"$tmp/pdf.us"
for ((i = 0; i < runs; i++)); do
    for kind in ps pdf; do
        start=${EPOCHREALTIME//[!0-9]/}
        "$karvo" --layout 1 --line-numbers -o "$tmp/out.$kind" "$tmp/in.txt"
        end=${EPOCHREALTIME//[!0-9]/}
        echo $((end - start)) >>"$tmp/$kind.us"
    done
done
read -r ps_median ps_low ps_high < <(stats ps)
read -r pdf_median pdf_low pdf_high < <(stats pdf)
ps_bytes=$(stat -c %s "$tmp/out.ps")
pdf_bytes=$(stat -c %s "$tmp/out.pdf")
awk -v mb="$size_mb" -v runs="$runs" -v pm="$ps_median" -v pl="$ps_low" -v ph="$ps_high" \
    -v fm="$pdf_median" -v fl="$pdf_low" -v fh="$pdf_high" -v pb="$ps_bytes" -v fb="$pdf_bytes" 'BEGIN {
    printf "%s MB ASCII, 1-Up with line numbers, %d runs each (median, lowest, highest):\n", mb, runs
    printf "  PostScript %7.3f s (%.3f..%.3f), %d bytes\n", pm / 1e6, pl / 1e6, ph / 1e6, pb
    printf "  PDF        %7.3f s (%.3f..%.3f), %d bytes\n", fm / 1e6, fl / 1e6, fh / 1e6, fb
    printf "  PDF time / PostScript time: %.2fx   (goal: <= 3x, %s)\n", fm / pm, fm / pm <= 3 ? "met" : "not met"
    printf "  PDF size / PostScript size: %.2fx   (goal: <= 1x, %s)\n", fb / pb, fb <= pb ? "met" : "not met"
}'
