#!/usr/bin/env bash
# Compares the documents of two karvo-print binaries over a corpus of
# inputs x layouts x decorations x character sets x paper, byte for byte.
# For a change that must leave every document as it was:
#
#   bench/identity.sh OLD/karvo-print NEW/karvo-print
#
# Prints one line per differing run and a count; exits 1 if any differ.
# NEW_ARGS holds options for NEW alone, such as a setting OLD lacks:
#
#   NEW_ARGS=--no-dsc bench/identity.sh OLD/karvo-print NEW/karvo-print
set -uo pipefail
old=${1:?usage: identity.sh OLD NEW}
new=${2:?usage: identity.sh OLD NEW}
read -ra new_args <<<"${NEW_ARGS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home SOURCE_DATE_EPOCH=1700000000
mkdir -p "$HOME" "$work/in"

in=$work/in
printf 'Hello, world\nsecond line\n' >"$in/ascii.txt"
printf 'a\tb\tc\n\t\tindented\nx(y)z \\ back\r\nlast' >"$in/tabs-escapes.txt"
printf 'ctrl \x01\x02\x04\x07\x1b bytes\x7f\nff\x0cnext page\x0c\x0c\nend\n' >"$in/controls.txt"
printf 'one\ntwo \x1a after\nthree\n' >"$in/ctrl-z.txt"
: >"$in/empty.txt"
head -c 20000 /dev/urandom >"$in/random.bin" 2>/dev/null
python3 - "$in" <<'PY'
import sys, random
d = sys.argv[1]
random.seed(19)
open(d + "/latin1.txt", "wb").write("Grüße aus Köln, ça va? Ærø ÿ\n".encode("latin-1") * 30)
open(d + "/utf8-euro.txt", "w").write("Zażółć gęślą jaźń — Ελληνικά — Русский текст\n" * 40)
open(d + "/cjk.txt", "w").write("漢字かなカナ混じり文、中文字符测试。\n" * 60)
open(d + "/long-line.txt", "w").write("x" * 5000 + "\n" + "y\t" * 300 + "\n")
lines = []
for i in range(12000):
    lines.append(" " * random.randint(0, 12) + "".join(random.choice("abc {}();=\t") for _ in range(random.randint(0, 90))))
open(d + "/many-lines.txt", "w").write("\n".join(lines) + "\n")
open(d + "/form-feeds.txt", "w").write(("line\n" * 70 + "\f") * 5)
open(d + "/mixed.txt", "w").write("ASCII then é then 中 then ÿ\tTab\n" * 20)
PY

decorations=(
    ""
    "--no-page-numbers --no-date-stamp --no-file-name --no-line-numbers --no-form-feeds"
    "--border thin --watermark dark --binding .25 --halftone 133 --copies 3"
    "--border none --watermark outline --binding .50 --tab-size 3"
    "--watermark medium --watermark-text ONE --watermark-text two --watermark-text Drei"
    "--watermark none --halftone 53 --tab-size 2 --paper letter"
    "--watermark light --tab-size 10 --copies 10 --paper a4"
    "--no-line-numbers --tab-size 4 --border fountain"
)
encodings=(auto utf-8 latin-1 as-is)
runs=0 differ=0
for f in "$in"/*; do
    for layout in 1 2 4; do
        for d in "${decorations[@]}"; do
            for e in "${encodings[@]}"; do
                # shellcheck disable=SC2086
                args=(--factory-settings --layout "$layout" --encoding "$e" $d)
                "$old" "${args[@]}" -o "$work/old.ps" "$f" 2>"$work/old.err"; orc=$?
                "$new" "${args[@]}" "${new_args[@]}" -o "$work/new.ps" "$f" 2>"$work/new.err"; nrc=$?
                runs=$((runs + 1))
                if [ $orc != $nrc ] || ! cmp -s "$work/old.ps" "$work/new.ps" ||
                    ! cmp -s "$work/old.err" "$work/new.err"; then
                    differ=$((differ + 1))
                    echo "differ: $(basename "$f") ${args[*]} (rc $orc/$nrc)"
                fi
            done
        done
    done
done
# Standard input and a path with folders in the header.
mkdir -p "$work/a/./b"
cp "$in/ascii.txt" "$work/a/b/name.txt"
for layout in 1 2 4; do
    for f in "$work/a/./b/name.txt" -; do
        "$old" --factory-settings --layout $layout -o "$work/old.ps" "$f" <"$in/utf8-euro.txt" 2>&1; orc=$?
        "$new" --factory-settings "${new_args[@]}" --layout $layout -o "$work/new.ps" "$f" <"$in/utf8-euro.txt" 2>&1; nrc=$?
        runs=$((runs + 1))
        if [ $orc != $nrc ] || ! cmp -s "$work/old.ps" "$work/new.ps"; then
            differ=$((differ + 1)); echo "differ: $f --layout $layout"
        fi
    done
done
echo "identity: $runs runs, $differ differ"
[ "$differ" = 0 ]
