#!/usr/bin/env bash
# Text of the scripts that shape: a page of Arabic words and a page of
# Devanagari words (66 lines of about 60 columns, from a vocabulary of a
# few dozen words each), over and over to SIZE_MB (10 unless given),
# printed by karvo-print to PostScript, 1-Up with line numbers, RUNS
# times (5 unless given); beside them, when it is installed, paps on the
# first PAPS_MB (1 unless given) of each:
#
#   bench/shaped.sh [KARVO_PRINT_PATH]      # default: build/cli/karvo-print
#
# Prints the median, lowest and highest wall time and the MB/s of the
# median. Goal, printed beside the figures and never enforced: 50 MB/s.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-build/cli/karvo-print}
[[ -x $karvo ]] || { echo "shaped.sh: no karvo-print at $karvo" >&2; exit 1; }
runs=${RUNS:-5}
size_mb=${SIZE_MB:-10}
paps_mb=${PAPS_MB:-1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config SOURCE_DATE_EPOCH=1700000000
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

python3 - "$tmp" "$size_mb" "$paps_mb" <<'PY'
import random, sys
tmp, size_mb, paps_mb = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
random.seed(1)
vocabulary = {
    "arabic": "مرحبا بالعالم هذا نص عربي للاختبار في الطباعة والكتابة مع كلمات مختلفة من اللغة "
              "العربية الجميلة كتاب مدرسة طالب معلم".split(),
    "devanagari": "नमस्ते दुनिया यह एक परीक्षण है हिंदी भाषा में लिखा गया पाठ क्षत्रिय विद्यालय "
                  "पुस्तक अध्यापक छात्र".split(),
}
for name, words in vocabulary.items():
    lines = []
    for _ in range(66):
        line = []
        while sum(len(w) + 1 for w in line) < 60:
            line.append(random.choice(words))
        lines.append(" ".join(line))
    page = ("\n".join(lines) + "\n").encode()
    for suffix, mb in (("", size_mb), (".paps", paps_mb)):
        with open(f"{tmp}/{name}{suffix}.txt", "wb") as out:
            out.write(page * max(1, int(mb * 1024 * 1024 / len(page))))
PY

kinds=(arabic devanagari)
for kind in "${kinds[@]}"; do
    : >"$tmp/$kind.us"
    for ((i = 0; i < runs; i++)); do
        start=${EPOCHREALTIME//[!0-9]/}
        "$karvo" --layout 1 --line-numbers -o "$tmp/out.ps" "$tmp/$kind.txt"
        end=${EPOCHREALTIME//[!0-9]/}
        echo $((end - start)) >>"$tmp/$kind.us"
    done
done
echo "A page of each script over and over, $runs runs each (median, lowest, highest):"
for kind in "${kinds[@]}"; do
    read -r median low high < <(stats "$kind")
    bytes=$(stat -c %s "$tmp/$kind.txt")
    printf '  karvo %-11s %6.1f MB  %.3f s (%.3f..%.3f)  %6.1f MB/s  (goal: 50 MB/s)\n' "$kind" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" \
        "$(awk -v u="$median" 'BEGIN { print u / 1e6 }')" "$(awk -v u="$low" 'BEGIN { print u / 1e6 }')" \
        "$(awk -v u="$high" 'BEGIN { print u / 1e6 }')" \
        "$(awk -v b="$bytes" -v u="$median" 'BEGIN { print b / 1048576 / (u / 1e6) }')"
done
if command -v paps >/dev/null; then
    for kind in "${kinds[@]}"; do
        bytes=$(stat -c %s "$tmp/$kind.paps.txt")
        start=${EPOCHREALTIME//[!0-9]/}
        paps "$tmp/$kind.paps.txt" >"$tmp/out.paps" 2>/dev/null
        end=${EPOCHREALTIME//[!0-9]/}
        printf '  paps  %-11s %6.1f MB  %.3f s  %6.1f MB/s\n' "$kind" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$(awk -v u=$((end - start)) 'BEGIN { print u / 1e6 }')" \
            "$(awk -v b="$bytes" -v u=$((end - start)) 'BEGIN { print b / 1048576 / (u / 1e6) }')"
    done
fi
