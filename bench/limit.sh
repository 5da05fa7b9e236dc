#!/usr/bin/env bash
# karvo-print against the least a program can do with the same bytes.
#
#   bench/limit.sh [KARVO_PRINT_PATH]      # default: build/cli/karvo-print
#
# Builds bench/limit.c with cc: a program that reads a text once through
# user space in karvo-print's read size and writes as many bytes as
# karvo-print's document of it has in karvo-print's buffer size, and does
# nothing else; `limit --reads 2` reads the text twice first, as a scan
# ahead of the conversion does.  For each input below (made by
# bench/genlines.py in a temp folder it removes at the end) it first takes
# the size of karvo-print's document, then runs, in ROUNDS rounds, each tool
# once a round and in another order each round, each writing a file in the
# temp folder that is removed after the run:
#
#   ascii     source-like ASCII, karvo-print --layout 1 --line-numbers
#             (the automatic character set), limit, limit --reads 2,
#             enscript -q -p, a2ps -q -o (both on the whole text) and paps
#             (on the first OTHERS_MB);
#   as-is     the same text, karvo-print also --encoding as-is;
#   empty     empty lines alone, as ascii;
#   long      lines of 2,000 to 20,000 characters, as ascii;
#   european  European prose, accented letters on every line, as ascii;
#   cjk       Chinese and Japanese prose, as ascii;
#
# and for every input but ascii enscript, a2ps and paps on its first
# OTHERS_MB only.  Last, SMALL_CALLS calls of karvo-print on small Cyrillic
# files against as many on small ASCII files (of whole lines, up to
# SMALL_BYTES each, to standard output), a batch of each a round.
#
# Prints each round's wall times, then the medians and the median of the
# rounds' ratios: karvo-print's time over the limit's, and its MB/s over
# each other tool's.  A wall time is taken by bash around the command, so it
# holds the start of the process.  enscript, a2ps and paps are left out when
# they are not installed.  Goals are printed beside the figures, never
# enforced: the script fails only when a tool it needs is missing or a run
# fails.
#
# MB (100; 30 for the empty lines) sets the size of every input; ASCII_MB,
# EMPTY_MB, LONG_MB, EUROPEAN_MB and CJK_MB set one each.  ROUNDS (5), OTHERS_MB (10),
# SMALL_CALLS (300), SMALL_BYTES (2000) and SEED (1) override the rest.
# CASES (all of them: "ascii as-is empty long european cjk small") picks
# some.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/cli/karvo-print}
mb=${MB:-100}
# A document of empty lines is 24 times the text: of 30 MB, 0.7 GB, which
# stays below the share of memory at which the kernel starts writing dirty
# pages to the disk (10 % by default), so that the disk's speed is not
# measured.
empty_mb=${MB:-30}
rounds=${ROUNDS:-5}
others_mb=${OTHERS_MB:-10}
small_calls=${SMALL_CALLS:-300}
small_bytes=${SMALL_BYTES:-2000}
seed=${SEED:-1}
read -ra cases <<<"${CASES:-ascii as-is empty long european cjk small}"

die() { echo "limit.sh: $*" >&2; exit 1; }

[[ -x $karvo ]] || die "karvo-print not found or not executable: $karvo (build it, or pass its path)"
command -v python3 >/dev/null || die "python3 not found (apt-get install python3)"
command -v cc >/dev/null || die "cc not found (apt-get install gcc)"
(( rounds > 0 && small_calls > 0 && small_bytes > 0 )) || die "ROUNDS, SMALL_CALLS and SMALL_BYTES must be positive"
awk -v o="$others_mb" 'BEGIN { exit !(o > 0) }' || die "OTHERS_MB must be above 0"
others=()
for tool in enscript a2ps paps; do
    if command -v "$tool" >/dev/null; then
        others+=("$tool")
    else
        echo "$tool not installed (apt-get install $tool): left out"
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-limit.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# karvo-print's saved settings would change its work: it starts from none.
export XDG_CONFIG_HOME=$tmp/config

echo "building limit ..."
cc -O2 -o "$tmp/limit" "$here/limit.c" || die "limit.c did not build"

# The inputs of the cases: file, size in MB, genlines charset.
declare -A input_file=(
    [ascii]=ascii.txt [as-is]=ascii.txt [empty]=empty.txt [long]=long.txt
    [european]=european.txt [cjk]=cjk.txt
)
declare -A input_mb=(
    [ascii]=${ASCII_MB:-$mb} [as-is]=${ASCII_MB:-$mb} [empty]=${EMPTY_MB:-$empty_mb} [long]=${LONG_MB:-$mb}
    [european]=${EUROPEAN_MB:-$mb} [cjk]=${CJK_MB:-$mb}
)
declare -A input_charset=(
    [ascii]=ascii [as-is]=ascii [empty]=empty [long]=long [european]=european-prose [cjk]=cjk
)
declare -A karvo_args=([as-is]="--encoding as-is")
declare -A title=(
    [ascii]="source-like ASCII, 1-Up with line numbers, the automatic character set"
    [as-is]="the same, --encoding as-is"
    [empty]="empty lines, 1-Up with line numbers"
    [long]="lines of 2,000 to 20,000 characters, 1-Up with line numbers"
    [european]="European UTF-8 prose, accented letters on every line, 1-Up with line numbers"
    [cjk]="Chinese and Japanese UTF-8 prose, 1-Up with line numbers"
)
# The goals: karvo-print's time over the limit's (once, and twice for the
# automatic character set), and its MB/s over enscript's in every round.
declare -A goal_limit=([ascii]=1.3 [as-is]=1.2 [empty]=1.3 [long]=1.3 [european]=1.5 [cjk]=2)
declare -A goal_limit2=([ascii]=1.3)
declare -A goal_enscript=([ascii]=15)

gen() {     # gen FILE MB CHARSET
    [[ -e $tmp/$1 ]] && return
    echo "generating $1: $2 MB of $3 (seed $seed) ..."
    python3 "$here/genlines.py" --size-mb "$2" --seed "$seed" --charset "$3" -o "$tmp/$1"
}
# cut NAME FILE MB : the first MB of FILE, cut at a line's end, as NAME.
cut_text() {
    local name=$1 file=$2 bytes
    bytes=$(awk -v m="$3" 'BEGIN { printf "%d", m * 1e6 }')
    if (( bytes >= $(stat -c %s "$tmp/$file") )); then
        ln -sf "$tmp/$file" "$tmp/$name"
        return
    fi
    # The last line may be cut in the middle: it goes.
    head -c "$bytes" "$tmp/$file" | head -n -1 >"$tmp/$name"
}

# timed NAME CMD... : runs CMD once, its standard output into $tmp/out.$NAME;
# sets SECS to its wall time and removes what it wrote.
timed() {
    local name=$1 rc=0 start end; shift
    start=${EPOCHREALTIME//[!0-9]/}
    "$@" >"$tmp/out.$name" 2>"$tmp/err" || rc=$?
    end=${EPOCHREALTIME//[!0-9]/}
    if (( rc != 0 )); then
        echo "limit.sh: $name failed (exit $rc): $*" >&2
        tail -n 20 "$tmp/err" >&2
        exit 1
    fi
    SECS=$(awk -v us=$(( end - start )) 'BEGIN { printf "%.4f", us / 1e6 }')
    rm -f "$tmp"/out.* "$tmp"/doc.*
}

# A case's tools and their commands; the document goes to $tmp/doc.TOOL.
# shellcheck disable=SC2034  # run_case takes the commands by name
case_tools() {     # case_tools CASE : sets tools and cmd_TOOL arrays
    local c=$1 input=$tmp/${input_file[$1]} other=$tmp/other.${input_file[$1]}
    local -a extra
    read -ra extra <<<"${karvo_args[$c]:-}"
    tools=(karvo limit)
    given=([karvo]=$input [limit]=$input [limit2]=$input)
    cmd_karvo=("$karvo" --layout 1 --line-numbers "${extra[@]}" -o "$tmp/doc.karvo" "$input")
    cmd_limit=("$tmp/limit" "$input" "$doc_bytes" "$tmp/doc.limit")
    if [[ -n ${goal_limit2[$c]:-} ]]; then
        tools+=(limit2)
        cmd_limit2=("$tmp/limit" --reads 2 "$input" "$doc_bytes" "$tmp/doc.limit2")
    fi
    [[ $c == as-is ]] && return     # the other tools have no such setting
    local whole=$other
    [[ $c == ascii ]] && whole=$input
    for tool in "${others[@]}"; do
        tools+=("$tool")
        given[$tool]=$whole
        case $tool in
            enscript) cmd_enscript=(enscript -q -p "$tmp/doc.enscript" "$whole") ;;
            a2ps) cmd_a2ps=(a2ps -q -o "$tmp/doc.a2ps" "$whole") ;;
            paps) cmd_paps=(paps "$other"); given[paps]=$other ;;
        esac
    done
}

# The input each tool of the case at hand is given.
declare -A given
run_case() {
    local c=$1 file=${input_file[$1]} i j tool
    gen "$file" "${input_mb[$c]}" "${input_charset[$c]}"
    [[ -e $tmp/other.$file ]] || cut_text "other.$file" "$file" "$others_mb"
    cat "$tmp/$file" "$tmp/other.$file" >/dev/null     # into the page cache
    local -a extra
    read -ra extra <<<"${karvo_args[$c]:-}"
    timed size "$karvo" --layout 1 --line-numbers "${extra[@]}" -o "$tmp/size.ps" "$tmp/$file"
    doc_bytes=$(stat -c %s "$tmp/size.ps")
    rm -f "$tmp/size.ps"
    case_tools "$c"
    echo "running $c: ${tools[*]}, $rounds rounds ..."
    : >"$tmp/$c.rounds"
    for (( i = 1; i <= rounds; i++ )); do
        for (( j = 0; j < ${#tools[@]}; j++ )); do
            tool=${tools[(i - 1 + j) % ${#tools[@]}]}
            local -n cmd="cmd_$tool"
            timed "$tool" "${cmd[@]}"
            unset -n cmd
            echo "$i $tool $SECS $(stat -L -c %s "${given[$tool]}")" >>"$tmp/$c.rounds"
        done
    done
    report "$c"
}

# report CASE : the rounds and the medians.
report() {
    local c=$1
    echo
    echo "${title[$c]}: ${input_mb[$c]} MB, karvo-print's document $(awk -v b="$doc_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
    awk -v goal1="${goal_limit[$c]:-}" -v goal2="${goal_limit2[$c]:-}" -v goalE="${goal_enscript[$c]:-}" '
function name(t) { return t == "karvo" ? "karvo-print" : t == "limit2" ? "limit x2" : t }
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
    s[r, t] = $3; b[t] = $4
    if (r > last) last = r
}
END {
    head = sprintf("%-6s", "round")
    for (i = 1; i <= tools; i++) head = head sprintf(" %11s", name(order[i]) " s")
    head = head sprintf(" %10s", "/limit")
    if (goal2 != "") head = head sprintf(" %10s", "/limit x2")
    for (i = 1; i <= tools; i++) if (order[i] !~ /^(karvo|limit)/) head = head sprintf(" %14s", "MB/s /" order[i])
    print head
    for (r = 1; r <= last; r++) {
        k = s[r, "karvo"]
        line = sprintf("%-6d", r)
        for (i = 1; i <= tools; i++) line = line sprintf(" %11.3f", s[r, order[i]])
        x = k / s[r, "limit"]; lim = lim " " x
        line = line sprintf(" %9.2fx", x)
        if (goal2 != "") { x = k / s[r, "limit2"]; lim2 = lim2 " " x; line = line sprintf(" %9.2fx", x) }
        for (i = 1; i <= tools; i++) {
            t = order[i]
            if (t ~ /^(karvo|limit)/) continue
            x = (b["karvo"] / k) / (b[t] / s[r, t]); rate[t] = rate[t] " " x
            if (t == "enscript" && (lowE == "" || x < lowE)) lowE = x
            line = line sprintf(" %13.1fx", x)
        }
        print line
    }
    for (i = 1; i <= tools; i++) {
        t = order[i]; list = ""
        for (r = 1; r <= last; r++) list = list " " s[r, t]
        m = median(list)
        printf "  %-12s %7.1f MB in: median %7.3f s, %8.1f MB/s\n", name(t), b[t] / 1e6, m, b[t] / 1e6 / m
    }
    x = median(lim)
    printf "  karvo-print/limit, time, median of the rounds: %.2fx", x
    if (goal1 != "") printf "   (goal: <= %sx, %s)", goal1, yes(x <= goal1)
    printf "\n"
    if (goal2 != "") {
        x = median(lim2)
        printf "  karvo-print/limit x2, time, median of the rounds: %.2fx   (goal: <= %sx, %s)\n", x, goal2, yes(x <= goal2)
    }
    for (i = 1; i <= tools; i++) {
        t = order[i]
        if (t ~ /^(karvo|limit)/) continue
        x = median(rate[t])
        printf "  karvo-print/%s, MB/s, median of the rounds: %.1fx", t, x
        if (t == "enscript" && goalE != "") printf ", lowest %.1fx   (goal: >= %sx in every round, %s)", lowE, goalE, yes(lowE >= goalE)
        printf "\n"
    }
}' "$tmp/$c.rounds"
}

# The calls on small files: SMALL_CALLS files of each set, a batch of
# calls a round, the two batches in turn and in another order each round.
run_small() {
    local set i j start end rc
    for set in ascii cyrillic; do
        echo "cutting $small_calls $set files of up to $small_bytes bytes ..."
        local text_mb
        text_mb=$(awk -v n="$small_calls" -v b="$small_bytes" 'BEGIN { printf "%.6f", n * b * 1.3 / 1e6 }')
        python3 "$here/genlines.py" --size-mb "$text_mb" --seed "$seed" --charset "$set" -o "$tmp/small-$set.txt"
        mkdir "$tmp/small-$set"
        split -C "$small_bytes" -a 6 -d "$tmp/small-$set.txt" "$tmp/small-$set/f"
        mapfile -t "files_$set" < <(find "$tmp/small-$set" -type f -name 'f*' | sort | head -n "$small_calls")
        local -n list="files_$set"
        (( ${#list[@]} == small_calls )) || die "cut only ${#list[@]} $set files"
        unset -n list
    done
    # shellcheck disable=SC2154  # set by mapfile above, by name
    "$karvo" "${files_cyrillic[0]}" >/dev/null      # warm-up
    echo "running $small_calls calls on each set, $rounds rounds ..."
    : >"$tmp/small.rounds"
    local sets=(ascii cyrillic)
    for (( i = 1; i <= rounds; i++ )); do
        for (( j = 0; j < 2; j++ )); do
            set=${sets[(i - 1 + j) % 2]}
            local -n list="files_$set"
            start=${EPOCHREALTIME//[!0-9]/}
            for f in "${list[@]}"; do
                rc=0
                "$karvo" "$f" >/dev/null 2>"$tmp/err" || rc=$?
                (( rc == 0 )) || { cat "$tmp/err" >&2; die "karvo-print failed (exit $rc) on $f"; }
            done
            end=${EPOCHREALTIME//[!0-9]/}
            unset -n list
            echo "$i $set $(( end - start ))" >>"$tmp/small.rounds"
        done
    done
    echo
    echo "$small_calls calls of karvo-print on small files (up to $small_bytes bytes, to standard output)"
    awk -v n="$small_calls" '
function median(list,    k, v, i, j, x) {
    k = split(list, v, " ")
    for (i = 2; i <= k; i++) {
        x = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > x; j--) v[j + 1] = v[j]
        v[j + 1] = x
    }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
}
{ us[$1, $2] = $3; if ($1 > last) last = $1; all[$2] = all[$2] " " $3 }
END {
    printf "%-6s %12s %12s %10s\n", "round", "ASCII s", "Cyrillic s", "ratio"
    for (r = 1; r <= last; r++) {
        x = us[r, "cyrillic"] / us[r, "ascii"]; ratios = ratios " " x
        printf "%-6d %12.3f %12.3f %9.2fx\n", r, us[r, "ascii"] / 1e6, us[r, "cyrillic"] / 1e6, x
    }
    a = median(all["ascii"]); c = median(all["cyrillic"]); x = median(ratios)
    printf "  per call, medians: ASCII %.2f ms, Cyrillic %.2f ms\n", a / n / 1000, c / n / 1000
    printf "  Cyrillic/ASCII, median of the rounds: %.2fx   (goal: <= 1.5x, %s)\n", x, x <= 1.5 ? "met" : "NOT met"
}' "$tmp/small.rounds"
}

echo "on $(nproc) processors; the load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
for c in "${cases[@]}"; do
    case $c in
        small) run_small ;;
        ascii | as-is | empty | long | european | cjk) run_case "$c" ;;
        *) die "no such case: $c" ;;
    esac
done
echo
echo "the load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
