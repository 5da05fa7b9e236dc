#!/usr/bin/env bash
# Builds the Debian packages from this tree as a packager would
# (dpkg-buildpackage -b -us -uc, with debian/control's build dependencies
# installed), then checks them: a build without compiler warnings under
# dpkg-buildflags' hardened flags, hardened binaries, lintian --pedantic
# saying only what lintian.expected says, the files of each package, every
# library a program opens at run time among its package's dependencies,
# and the programs run from a scratch root the packages are unpacked into.
#
#   package_test.sh WORK [JOBS]    builds in WORK (emptied first), JOBS at once
#
# ./build.sh test runs it; it takes about as long as one Release build.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(realpath -m "${1:?usage: package_test.sh WORK [JOBS]}")
jobs=${2:-$(nproc)}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n 's/^#define KARVO_VERSION "\(.*\)"$/\1/p' "$source_dir/prolog/version.h")
debian_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
packages=(karvo-print karvo)

# The tree as it is in the work tree, committed or not, without what git
# ignores (the build folders, this one among them).
rm -rf "$work"
tree=$work/karvo-$version
mkdir -p "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
        if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
    done | tar --null -T - -cf -) | tar -xf - -C "$tree" || {
    echo "FAIL: cannot copy the tree (is $source_dir a git work tree?)" >&2
    exit 1
}

log=$work/build.log
echo "package_test.sh: dpkg-buildpackage -b -us -uc in $tree"
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "FAIL: dpkg-buildpackage; the whole log is $log" >&2
    exit 1
fi

# No warnings, from the compiler or the packaging tools, with the flags the
# package is built with.
if grep -E '(^|[^A-Za-z])warning:' "$log" >&2; then
    fail "the package's build warns (above)"
fi
# Every compile has dpkg-buildflags' hardening, every link of a program
# binds now.
compiles=$(grep -E '/c\+\+ .* -c ' "$log")
[ -n "$compiles" ] || fail "no compile commands in $log"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security; do
    missing=$(grep -c -v -F -- " $flag " <<<"$compiles")
    ((missing == 0)) || fail "$missing compiles without $flag"
done

deb() { echo "$work/${1}_${debian_version}_${arch}.deb"; }
for p in "${packages[@]}"; do
    [ -f "$(deb "$p")" ] || fail "no package $(basename "$(deb "$p")")"
done
if ((failures)); then
    exit 1
fi

# lintian --pedantic, as a package's reviewer runs it (info tags left out:
# they include guesses at spelling in machine code).
changes=$work/karvo_${debian_version}_${arch}.changes
lintian_out=$(lintian --pedantic --tag-display-limit 0 "$changes" 2>/dev/null | sort)
expected=$(grep -v '^#' "$here/lintian.expected" | sed '/^$/d' | sort)
if [ "$lintian_out" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$lintian_out") >&2
    fail "lintian --pedantic says other than lintian.expected (< expected, > said)"
fi

# The packages unpacked into a scratch root, as dpkg would install them.
root=$work/root
mkdir -p "$root"
for p in "${packages[@]}"; do
    dpkg-deb -x "$(deb "$p")" "$root" || fail "dpkg-deb -x $p"
    # Files and links, not folders.
    dpkg-deb -c "$(deb "$p")" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort >"$work/$p.files"
done

# Each package's own files; no file in both.
declare -A want=(
    [karvo-print]="usr/bin/karvo-print usr/share/man/man1/karvo-print.1.gz
        usr/share/bash-completion/completions/karvo-print usr/share/doc/karvo-print/copyright"
    [karvo]="usr/bin/karvo usr/share/man/man1/karvo.1.gz usr/share/applications/karvo.desktop
        usr/share/metainfo/io.github.karvo.karvo.metainfo.xml usr/share/icons/hicolor/scalable/apps/karvo.svg
        usr/share/icons/hicolor/32x32/apps/karvo.png usr/share/doc/karvo/copyright"
)
# The CUPS filter, where the build installs it: a link to karvo-print in
# CUPS's filter folder, and its conversion rule.
want[karvo-print]+=" usr/lib/cups/filter/texttokarvo"
[ "$(readlink -f "$root/usr/lib/cups/filter/texttokarvo")" = "$root/usr/bin/karvo-print" ] ||
    fail "usr/lib/cups/filter/texttokarvo does not lead to karvo-print"
grep -q '^usr/share/karvo/cups/karvo\.convs$' "$work/karvo-print.files" || fail "karvo-print holds no karvo.convs"
for p in "${packages[@]}"; do
    for f in ${want[$p]}; do
        grep -qxF "$f" "$work/$p.files" || fail "$p holds no $f"
    done
done
both=$(comm -12 "$work/karvo-print.files" "$work/karvo.files")
[ -z "$both" ] || fail "in both packages: $both"

# Hardened: position-independent, bound now, read-only after relocation,
# no executable stack, fortified calls.
for p in "${packages[@]}"; do
    # Read whole first: grep -q would stop readelf early, and pipefail
    # take that for a failure.
    binary=$root/usr/bin/$p
    header=$(readelf -h "$binary") dynamic=$(readelf -d "$binary") segments=$(readelf -lW "$binary")
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q 'Type: *DYN' <<<"$header" || fail "$p is not position-independent"
    grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$p is not bound now"
    grep -q GNU_RELRO <<<"$segments" || fail "$p has no RELRO segment"
    grep -qE 'GNU_STACK.*RWE' <<<"$segments" && fail "$p has an executable stack"
    grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$p calls no fortified function"
done

# karvo-print is the command line without Qt.
depends() { dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
if grep -q 'NEEDED.*libQt' <<<"$(readelf -d "$root/usr/bin/karvo-print")"; then
    fail "karvo-print links Qt"
fi
if grep -q '^libqt' <<<"$(depends karvo-print)"; then
    fail "karvo-print depends on Qt: $(depends karvo-print | grep '^libqt' | tr '\n' ' ')"
fi

# A library whose name is in a program but not among the libraries it
# links is one it opens at run time: the package that holds it must be
# among the program's declared dependencies.
has_other_soname() {
    local other
    for other in $(strings -n 6 "$1" | grep -xE "${2%.so.*}\.so\.[0-9]+" | grep -vxF "$2"); do
        ldconfig -p | awk -v s="$other" '$1 == s {found = 1} END {exit !found}' && return 0
    done
    return 1
}
for p in "${packages[@]}"; do
    binary=$root/usr/bin/$p
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for soname in $(strings -n 6 "$binary" | grep -xE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' | sort -u); do
        grep -qxF "$soname" <<<"$needed" && continue
        path=$(ldconfig -p | awk -v s="$soname" '$1 == s {print $NF; exit}')
        owner=
        # As the package lists it: under /usr or not, the link or its file.
        for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr${path#/usr}"; do
            [ -n "$path" ] && owner=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
        done
        # A newer soname tried first, before the one this release has
        # (libutf8proc.so.3, then .so.2), is checked through the other.
        if [ -z "$owner" ] && has_other_soname "$binary" "$soname"; then
            continue
        fi
        if [ -z "$owner" ]; then
            fail "$p opens $soname, which no installed package holds here to name"
        elif ! grep -qxF "$owner" <<<"$(depends "$p")"; then
            fail "$p opens $soname (package $owner) but does not depend on $owner"
        fi
    done
    # The faces of a PDF's Courier and Helvetica-Bold.
    grep -qx fonts-urw-base35 <<<"$(depends "$p")" || fail "$p does not depend on fonts-urw-base35"
done

# The programs run from the scratch root.
out=$("$root/usr/bin/karvo-print" --version 2>&1)
[ "$out" = "karvo-print (KARVO) $version
Copyright (c) 2027 The KARVO developers" ] || fail "the packaged karvo-print --version says: $out"
out=$("$root/usr/bin/karvo" --version 2>&1)
[ "$(head -1 <<<"$out")" = "karvo (KARVO) $version" ] || fail "the packaged karvo --version says: $out"
if ! XDG_CONFIG_HOME=$work/config "$root/usr/bin/karvo-print" --factory-settings --layout 2 \
    -o "$work/sample.ps" "$source_dir/samples/sample.txt" ||
    [ "$(head -c 10 "$work/sample.ps")" != "%!PS-Adobe" ]; then
    fail "the packaged karvo-print does not print samples/sample.txt"
fi

# What the desktop reads, as packaged.
out=$(desktop-file-validate "$root/usr/share/applications/karvo.desktop" 2>&1) && [ -z "$out" ] ||
    fail "desktop-file-validate: $out"
out=$(appstreamcli validate --pedantic --no-net --no-color \
    "$root/usr/share/metainfo/io.github.karvo.karvo.metainfo.xml" 2>&1) || fail "appstreamcli validate: $out"

if ((failures)); then
    echo "package_test.sh: $failures failed; the build's log is $log" >&2
    exit 1
fi
echo "package_test.sh: ok: $(for p in "${packages[@]}"; do basename "$(deb "$p")"; done | tr '\n' ' ')"
