#!/usr/bin/env bash
# Calls on small files that need a system font: SMALL_CALLS (300) calls of
# karvo-print on as many small ASCII files, then on as many small Cyrillic
# ones, in ROUNDS (5) rounds, the two batches in turn and in another order
# each round, each call writing to standard output (/dev/null).
#
#   bench/smallcalls.sh [KARVO_PRINT_PATH]
#
# The Cyrillic batch runs twice a round: once with the remembered faces
# warm (a cache folder of the script's own, filled by a first call), once
# with none (XDG_CACHE_HOME set to a file, so that no cache can be made).
# Prints each round's wall times and the median of the rounds' ratios of
# each Cyrillic batch to the ASCII one. The goal is printed beside the
# figures, never enforced. SMALL_BYTES (2000) and SEED (1) set the files.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
calls=${SMALL_CALLS:-300}
bytes=${SMALL_BYTES:-2000}
rounds=${ROUNDS:-5}
seed=${SEED:-1}

die() { echo "smallcalls.sh: $*" >&2; exit 1; }
[[ -x $karvo ]] || die "karvo-print not found or not executable: $karvo"
command -v python3 >/dev/null || die "python3 not found (apt-get install python3)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-smallcalls.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config

# Source-like lines, ASCII or with Russian comments and prose.
python3 - "$tmp" "$calls" "$bytes" "$seed" <<'PY'
import os, random, sys
tmp, calls, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
ru = ("файл печать страница шрифт строка номер ошибка принтер настройка бумага "
      "рамка текст кодировка символ время дата имя размер ширина высота данные "
      "программа окно меню сохранить открыть закрыть это нет уже можно нужно "
      "потому что и в на не с по для как").split()
en = "buf len count index node next value key table page line column width".split()
r = random.Random(seed)
def line(words, r):
    p = r.random()
    if p < 0.4:
        return "    %s = %s(%s, %d);" % (r.choice(en), r.choice(en), r.choice(en), r.randrange(100))
    return "// " + " ".join(r.choice(words) for _ in range(r.randrange(4, 12)))
for kind, words in (("ascii", en), ("cyrillic", ru)):
    os.mkdir(os.path.join(tmp, kind))
    for i in range(calls):
        text, out = "", []
        while True:
            l = line(words, r) + "\n"
            if len((text + l).encode()) > size:
                break
            text += l
        with open(os.path.join(tmp, kind, "f%05d.txt" % i), "w", encoding="utf-8") as f:
            f.write(text)
PY

mkdir "$tmp/cache"
: >"$tmp/nocache"
# batch KIND CACHE : the wall time of the calls on KIND's files, in
# microseconds.
batch() {
    local kind=$1 cache=$2 start end f
    start=${EPOCHREALTIME//[!0-9]/}
    for f in "$tmp/$kind"/f*.txt; do
        XDG_CACHE_HOME=$cache "$karvo" "$f" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; die "failed on $f"; }
    done
    end=${EPOCHREALTIME//[!0-9]/}
    echo $(( end - start ))
}
XDG_CACHE_HOME=$tmp/cache "$karvo" "$tmp/cyrillic/f00000.txt" >/dev/null   # fills the cache

echo "on $(nproc) processors; the load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "$calls calls a batch on files of up to $bytes bytes, $rounds rounds"
batches=("ascii $tmp/cache" "cyrillic $tmp/cache" "cyrillic $tmp/nocache")
: >"$tmp/rounds"
for (( i = 0; i < rounds; i++ )); do
    for (( j = 0; j < 3; j++ )); do
        read -r kind cache <<<"${batches[(i + j) % 3]}"
        name=$kind; [[ $cache == "$tmp/nocache" ]] && name=cold
        echo "$i $name $(batch "$kind" "$cache")" >>"$tmp/rounds"
    done
done
awk -v n="$calls" '
function median(list,    k, v, i, j, x) {
    k = split(list, v, " ")
    for (i = 2; i <= k; i++) {
        x = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > x; j--) v[j + 1] = v[j]
        v[j + 1] = x
    }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
}
{ us[$1, $2] = $3; if ($1 > last) last = $1 }
END {
    printf "%-6s %10s %14s %16s %8s %8s\n", "round", "ASCII s", "Cyrillic s", "no cache s", "warm", "cold"
    for (r = 0; r <= last; r++) {
        w = us[r, "cyrillic"] / us[r, "ascii"]; c = us[r, "cold"] / us[r, "ascii"]
        warm = warm " " w; cold = cold " " c
        a = a " " us[r, "ascii"]; y = y " " us[r, "cyrillic"]; z = z " " us[r, "cold"]
        printf "%-6d %10.3f %14.3f %16.3f %7.2fx %7.2fx\n", r + 1, us[r, "ascii"] / 1e6, us[r, "cyrillic"] / 1e6, us[r, "cold"] / 1e6, w, c
    }
    printf "per call, medians: ASCII %.2f ms, Cyrillic %.2f ms, Cyrillic without the cache %.2f ms\n", median(a) / n / 1000, median(y) / n / 1000, median(z) / n / 1000
    x = median(warm)
    printf "Cyrillic/ASCII, median of the rounds: %.2fx with the cache (goal: <= 1.5x, %s), %.2fx without\n", x, x <= 1.5 ? "met" : "NOT met", median(cold)
}' "$tmp/rounds"
