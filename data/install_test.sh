#!/usr/bin/env bash
# Checks what `cmake --install` puts in place, with the real tools that read
# it: desktop-file-validate, appstreamcli, mandoc and man, bash and
# bash-completion.
#
#   install_test.sh install CMAKE BUILD PREFIX   install BUILD into PREFIX, afresh
#   install_test.sh tree PREFIX                  the files are there
#   install_test.sh desktop PREFIX               the desktop entry and its icon
#   install_test.sh metainfo PREFIX              the AppStream metainfo
#   install_test.sh man PREFIX                   the manual pages
#   install_test.sh completion PREFIX            the bash completion
set -uo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The long options that `karvo-print --help` shows, --[no-]NAME as both.
help_options() {
    "$prefix/bin/karvo-print" --help | grep -oE -- '--(\[no-\])?[a-z][a-z-]*' | sort -u |
        sed -E 's/^--\[no-\](.*)/--\1\n--no-\1/'
}

# Width and height of a PNG, from its IHDR chunk.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -N24 "$1"))
    [ "${bytes[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || return 1
    echo "$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))x$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))"
}

icon_sizes=(16 32 48 64 128 256)

check_tree() {
    local f
    for f in bin/karvo bin/karvo-print; do
        [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
    done
    for f in share/man/man1/karvo.1 share/man/man1/karvo-print.1 share/applications/karvo.desktop \
        share/metainfo/io.github.karvo.karvo.metainfo.xml \
        share/icons/hicolor/scalable/apps/karvo.svg share/bash-completion/completions/karvo-print; do
        [ -s "$prefix/$f" ] || fail "$f is not installed"
    done
    local size got
    for size in "${icon_sizes[@]}"; do
        f=share/icons/hicolor/${size}x${size}/apps/karvo.png
        if [ ! -f "$prefix/$f" ]; then
            fail "$f is not installed"
        elif ! got=$(png_size "$prefix/$f"); then
            fail "$f is not a PNG"
        elif [ "$got" != "${size}x${size}" ]; then
            fail "$f is $got, not ${size}x${size}"
        fi
    done
    # The print server's filter: a link to the program, and its rule.
    [ "$(readlink -f "$prefix/lib/cups/filter/texttokarvo")" = "$(readlink -f "$prefix/bin/karvo-print")" ] ||
        fail "lib/cups/filter/texttokarvo is not a link to bin/karvo-print"
    [ "$(readlink "$prefix/lib/cups/filter/texttokarvo")" = ../../../bin/karvo-print ] ||
        fail "lib/cups/filter/texttokarvo does not point into the prefix by a relative path"
    grep -qE '^text/plain[[:space:]]+application/postscript[[:space:]]+[0-9]+[[:space:]]+texttokarvo$' \
        "$prefix/share/karvo/cups/karvo.convs" || fail "share/karvo/cups/karvo.convs has no rule for texttokarvo"
    [ -s "$prefix/share/bash-completion/completions/texttokarvo" ] || fail "the completion of texttokarvo is not installed"
    grep -q '<svg ' "$prefix/share/icons/hicolor/scalable/apps/karvo.svg" ||
        fail "scalable/apps/karvo.svg is not an SVG picture"
    "$prefix/bin/karvo-print" --version >/dev/null || fail "the installed karvo-print does not run"
}

check_desktop() {
    local entry=$prefix/share/applications/karvo.desktop out
    # Hints too: an entry that draws one is not clean.
    if ! out=$(desktop-file-validate "$entry" 2>&1) || [ -n "$out" ]; then
        fail "desktop-file-validate: ${out:-exit status not 0}"
    fi
    local key
    for key in 'Exec=karvo %F' 'Icon=karvo' 'Terminal=false' 'Type=Application' 'MimeType=text/plain;'; do
        grep -qxF "$key" "$entry" || fail "karvo.desktop has no line $key"
    done
    # What the entry starts and shows is what was installed beside it.
    [ -x "$prefix/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")" ] || fail "Exec names no installed program"
    local size
    for size in "${icon_sizes[@]}"; do
        [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$(sed -n 's/^Icon=//p' "$entry").png" ] ||
            fail "Icon names no installed ${size}x${size} icon"
    done
}

check_metainfo() {
    local file=$prefix/share/metainfo/io.github.karvo.karvo.metainfo.xml out
    # Pedantic hints too, and nothing looked up on the network.
    if ! out=$(appstreamcli validate --pedantic --no-net --no-color "$file" 2>&1) ||
        grep -qE '^[EWIP]: ' <<<"$out"; then
        fail "appstreamcli validate: $out"
    fi
    # What it launches and shows is what was installed beside it.
    local desktop icon
    desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$file")
    [ -n "$desktop" ] && [ -f "$prefix/share/applications/$desktop" ] ||
        fail "the metainfo launches '$desktop', which is not installed"
    icon=$(sed -n 's|.*<icon type="stock">\(.*\)</icon>.*|\1|p' "$file")
    [ -n "$icon" ] && [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "the metainfo shows the icon '$icon', which is not installed"
    grep -q "<binary>karvo</binary>" "$file" && [ -x "$prefix/bin/karvo" ] ||
        fail "the metainfo provides no installed binary karvo"
}

check_man() {
    local page out
    for page in karvo karvo-print; do
        local file=$prefix/share/man/man1/$page.1
        if ! out=$(mandoc -T lint -W warning "$file" 2>&1) || [ -n "$out" ]; then
            fail "mandoc -T lint: ${out:-exit status not 0}"
        fi
        # man as a reader runs it, with groff's warnings on.
        if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || [ -n "$out" ]; then
            fail "man --warnings -l $page.1: ${out:-exit status not 0}"
        fi
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
        grep -qE "^ +$page " <<<"$out" || fail "man -l $page.1 shows no line that names $page"
    done
    # Every option of --help is described.
    local rendered option word
    rendered=$(mandoc -T ascii "$prefix/share/man/man1/karvo-print.1" | sed 's/.\x08//g')
    for option in $(help_options) -o -p -h -t -n -# texttokarvo karvo-layout=2 nokarvo-line-numbers page-ranges; do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$rendered" || fail "karvo-print.1 does not describe $option"
    done
    for word in SOURCE_DATE_EPOCH XDG_CONFIG_HOME OS2.INI OS2SYS.INI 'EXIT STATUS' EXAMPLES; do
        grep -qF "$word" <<<"$rendered" || fail "karvo-print.1 does not speak of $word"
    done
}

# What the completion offers for the words given, the last being the one
# under the cursor: one candidate a line.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        if [ "$1" = texttokarvo ]; then _texttokarvo; else _karvo_print; fi
        printf "%s\n" "${COMPREPLY[@]}"' bash "$prefix/share/bash-completion/completions/karvo-print" "$@"
}

expect() {
    local want=$1 got
    shift
    got=$(complete_words "$@" | sort | tr '\n' ' ')
    [ "$got" = "$want " ] || fail "completing '$*' gives '$got', not '$want'"
}

check_completion() {
    expect '--layout' karvo-print --lay
    expect '1 2 4' karvo-print --layout ''
    expect '1 2 4' karvo-print --layout = ''
    expect 'fountain' karvo-print --border f
    expect 'pdf ps' karvo-print --format=p
    expect 'dark light medium none outline very-light' karvo-print --watermark = ''
    expect '.25 .50 none' karvo-print --binding ''
    expect '100 133 53 75 85' karvo-print --halftone ''
    expect '10' karvo-print --tab-size 1
    expect '1 10' karvo-print --copies 1
    expect '1 10' karvo-print -n 1
    expect '-n' karvo-print -n
    expect '-t' karvo-print -t
    # The filter's job options, as its fifth argument.
    expect 'karvo-layout karvo-line-numbers' texttokarvo 1 ann title 1 karvo-l
    expect 'karvo-layout=2 karvo-binding karvo-layout=2 karvo-border' texttokarvo 1 ann title 1 'karvo-layout=2 karvo-b'
    expect 'media' texttokarvo 1 ann title 1 me
    expect 'COM1 COM2 COM3' karvo-print -p co
    expect 'COM1 COM2 COM3 FILE LPT1 LPT2 LPT3' karvo-print --port ''
    expect 'LPT1= LPT2= LPT3=' karvo-print --device L

    # Files, where no option wants a value, and as -o's value.
    local dir
    dir=$(mktemp -d) && touch "$dir/notes.txt" "$dir/notes two.txt"
    expect "$dir/notes two.txt $dir/notes.txt" karvo-print --layout 1 "$dir/no"
    expect "$dir/notes two.txt $dir/notes.txt" karvo-print -o "$dir/no"
    expect "$dir/notes.txt" karvo-print -- "$dir/notes."
    rm -rf "$dir"

    # Every option of --help is offered.
    local offered option
    offered=$(complete_words karvo-print --)
    for option in $(help_options); do
        grep -qxF -- "$option" <<<"$offered" || fail "completing '--' does not offer $option"
    done

    # bash-completion finds it by the command's name, in the prefix's share/.
    local loader=/usr/share/bash-completion/bash_completion spec
    if [ ! -f "$loader" ]; then
        fail "$loader is missing (Debian package bash-completion)"
    else
        spec=$(XDG_DATA_DIRS="$prefix/share:/usr/share" bash -c 'source "$1"; __load_completion karvo-print; complete -p karvo-print' \
            bash "$loader" 2>&1)
        [ "$spec" = "complete -F _karvo_print karvo-print" ] ||
            fail "bash-completion does not load the completion of karvo-print: $spec"
    fi
}

case ${1:-} in
install)
    cmake=$2 build=$3 prefix=$4
    rm -rf "$prefix"
    if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
        echo "$out" >&2
        fail "cmake --install into $prefix"
    fi
    ;;
tree | desktop | metainfo | man | completion)
    prefix=$2
    "check_$1"
    ;;
*)
    echo "usage: install_test.sh install CMAKE BUILD PREFIX | tree|desktop|metainfo|man|completion PREFIX" >&2
    exit 64
    ;;
esac
if ((failures)); then
    exit 1
fi
echo "install_test.sh $1: ok"
