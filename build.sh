#!/usr/bin/env bash
# Sets up, builds and runs KARVO on Debian 12, as root.
#
#   ./build.sh run    install what is missing, build, print samples/sample.txt
#   ./build.sh test   install what is missing, build, run every test, build
#                     the Debian packages and check them, run each fuzz
#                     target for a short while, then every test again under
#                     AddressSanitizer and UndefinedBehaviorSanitizer, and
#                     the suites without windows under ThreadSanitizer
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

build_packages=(cmake g++ make pkg-config qt6-base-dev libcups2-dev libpaper-dev libfontconfig-dev libharfbuzz-dev
    libdeflate-dev libpoppler-qt6-dev libutf8proc-dev libfribidi-dev fonts-dejavu-core fonts-urw-base35)
test_packages=(libgtest-dev ghostscript psutils qpdf poppler-utils fonts-wqy-zenhei fonts-noto-core fonts-freefont-ttf
    fonts-symbola cups cups-client cups-core-drivers clang
    libclang-rt-14-dev clang-format
    desktop-file-utils appstream mandoc man-db bash-completion dpkg-dev debhelper lintian)
jobs=$(nproc)
# The test suites that open no window.
headless_suites=(platform_test engine_test dialogs_test cli_test printer_test cups_test stress_test)

# Installs the Debian packages of the list that are not installed yet.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "build.sh: installing ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

case "${1:-}" in
run)
    install_missing "${build_packages[@]}"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKARVO_TESTS=OFF -DKARVO_TEST_HOOKS=OFF
    cmake --build build -j"$jobs"
    ./build/cli/karvo-print --layout 1 -o build/sample.ps samples/sample.txt
    echo "build.sh: printed samples/sample.txt to $(pwd)/build/sample.ps"
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "build.sh: starting the window program, build/shell/karvo"
        exec ./build/shell/karvo
    fi
    echo "build.sh: no display; start the window program with build/shell/karvo"
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    # The build that ships (Release), with warnings as errors.
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DKARVO_WERROR=ON
    cmake --build build-test -j"$jobs"
    (cd build-test && QT_QPA_PLATFORM=offscreen ctest -j"$jobs" --output-on-failure)
    # The Debian packages as a packager builds them, from debian/control's
    # build dependencies, then checked and run from a scratch root: on every
    # run, not only for releases, since it costs about one Release build.
    if ! dpkg-checkbuilddeps 2>/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./
    fi
    tests/package/package_test.sh build-package "$jobs"
    # libFuzzer, 15 seconds a target, in build-fuzz.
    fuzz/run.sh 15
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKARVO_SANITIZE=ON -DKARVO_WERROR=ON
    cmake --build build-asan -j"$jobs"
    # fontconfig keeps its caches for the life of the process.
    (cd build-asan && QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$(pwd)/../tests/lsan.supp:print_suppressions=0" \
        ctest -j"$jobs" --output-on-failure)
    # ThreadSanitizer on the suites without windows: Qt's own libraries are
    # not built for it, so the window program's suites would only report
    # what happens inside Qt.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVO_TSAN=ON -DKARVO_WERROR=ON
    cmake --build build-tsan -j"$jobs" --target "${headless_suites[@]}"
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest -j"$jobs" --output-on-failure -L "^($(IFS='|'; echo "${headless_suites[*]}"))\$")
    ;;
*)
    echo "usage: ./build.sh run|test" >&2
    exit 64
    ;;
esac
