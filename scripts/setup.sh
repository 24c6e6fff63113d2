#!/usr/bin/env bash
# Installs the Debian packages a task needs, when missing.
#
#   scripts/setup.sh [SET...]     (default: run)
#     run         building and running the programs (./run.sh)
#     test        the test suite and fuzzing as well (./test.sh)
#     bench       Google Benchmark as well (bench/run.sh)
#     deb         making the Debian packages as well (scripts/make-deb.sh)
#     deb-checks  the package's checks as well: lintian, desktop-file-validate,
#                 appstreamcli, man, readelf, Xvfb and xprop (tests/package/run.sh)
set -euo pipefail
# Qt's xcb and offscreen platforms come with libqt6gui6; the window's fonts.
packages=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev scdoc
          qt6-qpa-plugins fonts-liberation)
for set in "${@:-run}"; do
    case $set in
    run) ;;
    test) packages+=(libgtest-dev srecord clang libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    deb) packages+=(dpkg-dev debhelper file) ;;
    deb-checks) packages+=(lintian desktop-file-utils appstream man-db binutils xvfb x11-utils) ;;
    *)
        echo "setup.sh: unknown set '$set' (run, test, bench, deb, deb-checks)" >&2
        exit 2
        ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
