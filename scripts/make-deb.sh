#!/usr/bin/env bash
# Builds the Debian package zendrik_<version>_<arch>.deb: installs what
# making it needs, builds Release with Debian's hardening flags (no tests, no
# benchmarks) in its own folder, and packs it with CPack. Prints the path of
# the package.
#
#   scripts/make-deb.sh            into build-deb/
#   ZENDRIK_DEB_DIR=DIR            another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh deb
dir=${ZENDRIK_DEB_DIR:-build-deb}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# No debug information: the package carries stripped programs only.
export DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZENDRIK_BUILD_TESTS=OFF -DZENDRIK_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/zendrik_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/zendrik_*.deb)
echo "$deb"
