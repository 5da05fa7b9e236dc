#!/usr/bin/env bash
# The version is KARVO_VERSION in prolog/version.h; everything that repeats
# it must say the same: CMake's project() (read from there), the manual
# pages, the newest release of the metainfo, the newest entry of
# debian/changelog and of NEWS.
#
#   version_test.sh SOURCE PROJECT_VERSION
set -uo pipefail
source=$1 cmake_version=$2

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n 's/^#define KARVO_VERSION "\(.*\)"$/\1/p' "$source/prolog/version.h")
if [ -z "$version" ]; then
    echo "FAIL: prolog/version.h holds no #define KARVO_VERSION" >&2
    exit 1
fi

# Each: where, what it says.
check() {
    [ "$2" = "$version" ] || fail "$1 says '${2}', prolog/version.h '$version'"
}

check "CMake's project()" "$cmake_version"
for page in karvo karvo-print; do
    check "docs/man/$page.1 (.Os)" "$(sed -n 's/^\.Os KARVO //p' "$source/docs/man/$page.1")"
done
metainfo=$(ls "$source"/data/*.metainfo.xml)
check "the newest <release> of $(basename "$metainfo")" \
    "$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | sed 's/.*"\(.*\)"/\1/')"
# The upstream part of the newest entry: 2.00-1 is 2.00's first package.
check "the newest entry of debian/changelog" \
    "$(sed -n '1s/^karvo (\([^)-]*\)-[^)]*).*/\1/p' "$source/debian/changelog")"
check "the newest heading of NEWS" "$(grep -m1 -o '^KARVO [0-9][^ ]*' "$source/NEWS" | cut -d' ' -f2)"

# The release's day is the same in the metainfo and in the changelog.
release_day=$(grep -m1 -o '<release version="[^"]*" date="[^"]*"' "$metainfo" | sed 's/.*date="\(.*\)"/\1/')
changelog_day=$(date -u -d "$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$source/debian/changelog")" +%F 2>/dev/null)
[ "$release_day" = "$changelog_day" ] ||
    fail "the metainfo's release is of $release_day, debian/changelog's entry of $changelog_day"

if ((failures)); then
    exit 1
fi
echo "version_test.sh: every copy says $version"
