#!/usr/bin/env bash
# Window start-up benchmark: karvo, the window program, from its start to
# its first painted window.
#
#   bench/window.sh [KARVO_PATH]      # default: build/shell/karvo
#
# Builds bench/qtminimal.cpp, the least Qt 6 Widgets program that shows a
# window (a QMainWindow that ends the program after its first paint), with
# g++ and pkg-config Qt6Widgets.  Then runs qtminimal, qtminimal --menu-bar
# (the same with a menu bar of one menu, as karvo has) and karvo with
# KARVO_QUIT_AFTER_PAINT=1, which makes it end once its window has painted,
# the three in turn and in a different order each round, and prints the
# median, lowest and highest wall time of each, from the start of the
# process to its end.  The display is a private Xvfb server, or Qt's
# offscreen platform when Xvfb is not installed (or WINDOW_PLATFORM=offscreen).
# Each call waits a tenth of a second first, so that the server has done
# with the one before.  The goal, karvo no slower than qtminimal + 20%, is
# printed next to the figures, never enforced.  RUNS overrides 20.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
karvo=${1:-$here/../build/shell/karvo}
runs=${RUNS:-20}
platform=${WINDOW_PLATFORM:-xvfb}

die() { echo "window.sh: $*" >&2; exit 1; }

[[ -x $karvo ]] || die "karvo not found or not executable: $karvo (build it, or pass its path)"
command -v g++ >/dev/null || die "g++ not found (apt-get install g++)"
command -v pkg-config >/dev/null || die "pkg-config not found (apt-get install pkg-config)"
pkg-config --exists Qt6Widgets || die "Qt 6 Widgets not found by pkg-config (apt-get install qt6-base-dev)"
(( runs > 0 )) || die "RUNS must be positive"
case $platform in
    xvfb)
        if ! command -v Xvfb >/dev/null; then
            echo "Xvfb not found (apt-get install xvfb): measuring on Qt's offscreen platform instead"
            platform=offscreen
        fi ;;
    offscreen) ;;
    *) die "WINDOW_PLATFORM must be xvfb or offscreen" ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/karvo-window.XXXXXX")
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

echo "building qtminimal ..."
# shellcheck disable=SC2046  # the flags are words
g++ -std=c++17 -O2 -fPIC -o "$tmp/qtminimal" "$here/qtminimal.cpp" $(pkg-config --cflags --libs Qt6Widgets) \
    || die "qtminimal did not build"

# The programs start from no saved settings and no session of their own.
export XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
if [[ $platform == xvfb ]]; then
    # -displayfd: the server takes a free display and writes its number.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    for (( i = 0; i < 100; i++ )); do
        [[ -s $tmp/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; die "Xvfb did not start"; }
        sleep 0.1
    done
    [[ -s $tmp/display ]] || die "Xvfb gave no display number within 10 seconds"
    DISPLAY=:$(head -n 1 "$tmp/display")
    export DISPLAY QT_QPA_PLATFORM=xcb
    where="Xvfb $DISPLAY"
else
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen
    where="Qt's offscreen platform"
fi

tools=(qtminimal qtminimal-menu karvo)
# call TOOL : one start to a painted window and the end, its wall time in
# microseconds appended to $tmp/TOOL.us.
call() {
    local tool=$1 start end rc=0
    sleep 0.1
    start=${EPOCHREALTIME//[!0-9]/}
    case $tool in
        qtminimal)      timeout 30 "$tmp/qtminimal" >/dev/null 2>"$tmp/err" || rc=$? ;;
        qtminimal-menu) timeout 30 "$tmp/qtminimal" --menu-bar >/dev/null 2>"$tmp/err" || rc=$? ;;
        karvo)          KARVO_QUIT_AFTER_PAINT=1 timeout 30 "$karvo" >/dev/null 2>"$tmp/err" || rc=$? ;;
    esac
    end=${EPOCHREALTIME//[!0-9]/}
    if (( rc != 0 )); then
        echo "window.sh: $tool failed (exit $rc)" >&2
        (( rc == 124 )) && echo "window.sh: it did not end within 30 s (karvo: a build without KARVO_QUIT_AFTER_PAINT?)" >&2
        cat "$tmp/err" >&2
        exit 1
    fi
    echo $(( end - start )) >>"$tmp/$tool.us"
}

echo "starting each of ${tools[*]} $runs times on $where ..."
for tool in "${tools[@]}"; do call "$tool"; : >"$tmp/$tool.us"; done     # warm-up
for (( i = 0; i < runs; i++ )); do
    for (( j = 0; j < ${#tools[@]}; j++ )); do
        call "${tools[(i + j) % ${#tools[@]}]}"
    done
done

# stats TOOL : median, lowest and highest of its runs, in microseconds.
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

echo
printf "%-26s %5s %10s %10s %10s\n" "start to a painted window" "runs" "median ms" "lowest ms" "highest ms"
declare -A median
for tool in "${tools[@]}"; do
    read -r m lo hi < <(stats "$tool")
    median[$tool]=$m
    case $tool in
        qtminimal)      label="qtminimal" ;;
        qtminimal-menu) label="qtminimal --menu-bar" ;;
        karvo)          label="karvo" ;;
    esac
    awk -v t="$label" -v n="$runs" -v m="$m" -v lo="$lo" -v hi="$hi" \
        'BEGIN { printf "%-26s %5d %10.1f %10.1f %10.1f\n", t, n, m / 1000, lo / 1000, hi / 1000 }'
done
awk -v k="${median[karvo]}" -v q="${median[qtminimal]}" -v qm="${median[qtminimal-menu]}" 'BEGIN {
    r = k / q
    printf "\nkarvo/qtminimal, medians: %.2fx   (goal: <= 1.20x, %s)\n", r, r <= 1.20 ? "met" : "NOT met"
    printf "karvo/qtminimal --menu-bar, medians: %.2fx   (for comparison; no goal)\n", k / qm
}'
