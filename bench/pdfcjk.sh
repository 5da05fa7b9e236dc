#!/usr/bin/env bash
# PDF of CJK text: 1 MB of lines of words of 3,000 different ideographs
# (genlines.py --charset cjk-varied) printed by karvo-print to a PDF,
# RUNS times (5 unless given), 1-Up with line numbers, beside the same
# file to PostScript and, when it is installed, cups-filters' texttopdf
# (/usr/lib/cups/filter/texttopdf, run as a CUPS filter: job user title
# copies options file):
#
#   bench/pdfcjk.sh [KARVO_PRINT_PATH]      # default: build/cli/karvo-print
#
# Prints the median, lowest and highest wall time and the size of each,
# and how many of the text's distinct ideographs pdftotext reads back
# from each PDF. Goals, printed beside the figures and never enforced:
# the PDF no slower and no bigger than texttopdf's, and searchable.
# CJK_MB overrides the 1 MB.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-build/cli/karvo-print}
[[ -x $karvo ]] || { echo "pdfcjk.sh: no karvo-print at $karvo" >&2; exit 1; }
runs=${RUNS:-5}
size_mb=${CJK_MB:-1}
texttopdf=/usr/lib/cups/filter/texttopdf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config SOURCE_DATE_EPOCH=1700000000
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

python3 "$here/genlines.py" --size-mb "$size_mb" --seed 1 --charset cjk-varied -o "$tmp/in.txt"
kinds=(ps pdf)
[[ -x $texttopdf ]] && kinds+=(texttopdf)
for kind in "${kinds[@]}"; do : >"$tmp/$kind.us"; done
for ((i = 0; i < runs; i++)); do
    for kind in "${kinds[@]}"; do
        start=${EPOCHREALTIME//[!0-9]/}
        case $kind in
        texttopdf) "$texttopdf" 1 user title 1 "" "$tmp/in.txt" >"$tmp/out.texttopdf" 2>/dev/null ;;
        *) "$karvo" --layout 1 --line-numbers -o "$tmp/out.$kind" "$tmp/in.txt" ;;
        esac
        end=${EPOCHREALTIME//[!0-9]/}
        echo $((end - start)) >>"$tmp/$kind.us"
    done
done

# The distinct ideographs (U+4E00 to U+9FFF) of a UTF-8 file.
ideographs() {
    python3 -c 'import sys; print(len({c for c in open(sys.argv[1], encoding="utf-8", errors="replace").read() if "\u4e00" <= c <= "\u9fff"}))' "$1"
}
echo "${size_mb} MB of CJK text ($(ideographs "$tmp/in.txt") distinct ideographs), $runs runs each (median, lowest, highest):"
for kind in "${kinds[@]}"; do
    read -r median low high < <(stats "$kind")
    bytes=$(stat -c %s "$tmp/out.$kind")
    back=""
    if [[ $kind != ps ]] && command -v pdftotext >/dev/null; then
        pdftotext "$tmp/out.$kind" "$tmp/back.txt" 2>/dev/null || : >"$tmp/back.txt"
        back=", $(ideographs "$tmp/back.txt") ideographs read back"
    fi
    label=$kind
    [[ $kind == pdf ]] && label="karvo PDF"
    [[ $kind == ps ]] && label="karvo PS"
    awk -v l="$label" -v m="$median" -v lo="$low" -v hi="$high" -v b="$bytes" -v back="$back" \
        'BEGIN { printf "  %-10s %7.3f s (%.3f..%.3f), %d bytes%s\n", l, m / 1e6, lo / 1e6, hi / 1e6, b, back }'
    echo "$median $bytes" >"$tmp/$kind.fig"
done
if [[ -f $tmp/texttopdf.fig ]]; then
    read -r pm pb <"$tmp/pdf.fig"
    read -r tm tb <"$tmp/texttopdf.fig"
    awk -v pm="$pm" -v pb="$pb" -v tm="$tm" -v tb="$tb" 'BEGIN {
        printf "  PDF time / texttopdf time: %.2fx   (goal: <= 1x, %s)\n", pm / tm, pm <= tm ? "met" : "not met"
        printf "  PDF size / texttopdf size: %.2fx   (goal: <= 1x, %s)\n", pb / tb, pb <= tb ? "met" : "not met"
    }'
fi
