#!/usr/bin/env bash
# Builds the Debian packages zendrik-cli and zendrik from the source package
# in debian/: installs what making them needs, checks the build dependencies
# with dpkg-checkbuilddeps, copies the source tree (what git tracks or would
# track, uncommitted changes included) into a folder of its own and runs
# dpkg-buildpackage -us -uc -b there, so the tree stays clean and the
# packages land in that folder. Prints the paths of the two packages.
#
#   scripts/make-deb.sh            into build-deb/
#   ZENDRIK_DEB_DIR=DIR            another folder
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh deb
dpkg-checkbuilddeps
dir=${ZENDRIK_DEB_DIR:-build-deb}
upstream=$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')
src=$dir/zendrik-$upstream
rm -rf "$src" "$dir"/*.deb "$dir"/*.ddeb "$dir"/*.changes "$dir"/*.buildinfo
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T - | tar -x -C "$src"
(cd "$src" && dpkg-buildpackage -us -uc -b >../dpkg-buildpackage.log 2>&1) || {
    tail -n 40 "$dir/dpkg-buildpackage.log" >&2
    echo "make-deb.sh: dpkg-buildpackage failed, see $dir/dpkg-buildpackage.log" >&2
    exit 1
}
rm -rf "$src"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
version=$(dpkg-parsechangelog -S Version)
for p in zendrik-cli zendrik; do
    echo "$dir/${p}_${version}_$arch.deb"
done
