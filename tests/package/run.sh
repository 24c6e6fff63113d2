#!/usr/bin/env bash
# The Debian package end to end: builds it with scripts/make-deb.sh, unpacks
# it with dpkg-deb -x into a temporary folder, runs the packaged programs from
# there (zendrik-cli against the packaged zendrik-board), and checks the
# package and its desktop entry, AppStream data, man pages, icons and bash
# completion with Debian's own tools. Installs what it needs.
#
#   tests/package/run.sh [DEB]     check DEB instead of building one
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
./scripts/setup.sh deb deb-checks
deb=${1:-$(./scripts/make-deb.sh | tail -n1)}
deb=$(realpath "$deb")
version=$(dpkg-deb -f "$deb" Version)
echo "== $deb"

work=$(mktemp -d)
board=
cleanup()
{
    [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
doc=$root/usr/share/doc/zendrik
# Nothing of the user's: settings, ports and display stay out.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

failures=0
pass() { echo "ok    $1"; }
fail()
{
    echo "FAIL  $1"
    [ -n "${2:-}" ] && printf '%s\n' "$2" | sed 's/^/      /'
    failures=$((failures + 1))
}
# same WHAT EXPECTED ACTUAL
same() { if [ "$2" == "$3" ]; then pass "$1"; else fail "$1" "expected:
$2
got:
$3"; fi; }

echo "== the packaged programs"
for program in zendrik zendrik-cli zendrik-board; do
    same "$program --version, no display" "$program $version" "$("$bin/$program" --version 2>&1)"
    out=$("$bin/$program" --help 2>&1) && [[ $out == "Usage: $program "* ]] &&
        pass "$program --help, no display" || fail "$program --help, no display" "$out"
done

out=$("$bin/zendrik-cli" devices 2>&1)
if [ "$(printf '%s\n' "$out" | wc -l)" -eq 22 ] &&
    printf '%s\n' "$out" | grep -qE '^ +14  CY8C27443  16 KB .* 000B$'; then
    pass "zendrik-cli devices: the table of 21 parts"
else
    fail "zendrik-cli devices: the table of 21 parts" "$out"
fi

# The virtual board prints its terminal's path first.
"$bin/zendrik-board" --link "$work/board" >"$work/board.out" 2>"$work/board.err" &
board=$!
for _ in $(seq 50); do [ -s "$work/board.out" ] && break; sleep 0.1; done
pty=$(head -n1 "$work/board.out")
if [ -c "$pty" ] && [ -L "$work/board" ]; then
    pass "zendrik-board --link: terminal $pty"
else
    fail "zendrik-board --link" "$(cat "$work/board.out" "$work/board.err")"
fi
hex=$src/examples/demo-cy8c27443.hex
out=$("$bin/zendrik-cli" -p "$pty" --no-verify program "$hex" 2>&1) && status=0 || status=$?
same "zendrik-cli --no-verify program examples/demo-cy8c27443.hex" "Connect Ready.
Detect ID.....
ID : 000B in ZIF Socket
Chip Erased.
Program Chip.....
Program chip complete.
status 0" "$out
status $status"
out=$("$bin/zendrik-cli" -p "$work/board" verify "$hex" 2>&1) && status=0 || status=$?
same "zendrik-cli verify examples/demo-cy8c27443.hex" "Connect Ready.
Detect ID.....
ID : 000B in ZIF Socket
Verify Chip.....
Verify chip complete.
status 0" "$out
status $status"
kill "$board" && wait "$board" 2>/dev/null || true
board=
same "the programs wrote nothing into HOME" "" "$(find "$HOME" -mindepth 1 ! -path "$XDG_CONFIG_HOME")"

echo "== package metadata"
depends=$(dpkg-deb -f "$deb" Depends)
for need in qt6-qpa-plugins fonts-liberation libqt6widgets6 libqt6serialport6 libc6; do
    [[ ", $depends," == *", $need"[\ ,]* ]] && pass "Depends: $need" || fail "Depends: $need" "$depends"
done
[[ $(basename "$deb") == "zendrik_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ]] &&
    pass "file name zendrik_<version>_<arch>.deb" || fail "file name zendrik_<version>_<arch>.deb" "$deb"
for f in copyright changelog.gz examples/70-zendrik-modemmanager.rules examples/71-zendrik-adapters.rules; do
    [ -f "$doc/$f" ] && pass "/usr/share/doc/zendrik/$f" || fail "/usr/share/doc/zendrik/$f"
done
grep -q '^License: GPL-3.0-or-later$' "$doc/copyright" && pass "copyright: GPL-3.0-or-later" ||
    fail "copyright: GPL-3.0-or-later"
[ ! -e "$root/lib/udev" ] && [ ! -e "$root/usr/lib/udev" ] && [ ! -e "$root/etc" ] &&
    pass "no active udev rule or configuration file" || fail "no active udev rule or configuration file"

echo "== lintian"
if lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1; then
    pass "lintian: no errors"
else
    fail "lintian: no errors"
fi
grep -E '^[EWI]: ' "$work/lintian" | sed 's/^/      /' || true

echo "== desktop entry, AppStream data, man pages, icons, completion"
for f in "$root"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$f" 2>&1) && [ -z "$out" ] && pass "desktop-file-validate $(basename "$f")" ||
        fail "desktop-file-validate $(basename "$f")" "$out"
    icon=$(sed -n 's/^Icon=//p' "$f")
done
for f in "$root"/usr/share/metainfo/*.xml; do
    out=$(appstreamcli validate --no-net --pedantic "$f" 2>&1) && pass "appstreamcli validate $(basename "$f")" ||
        fail "appstreamcli validate $(basename "$f")" "$out"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$f" && pass "metainfo: GPL-3.0-or-later" ||
        fail "metainfo: GPL-3.0-or-later"
done
for program in zendrik zendrik-cli zendrik-board; do
    page=$root/usr/share/man/man1/$program.1.gz
    # As lintian runs it: any warning of man or groff fails.
    if [ -f "$page" ]; then
        out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
        if [ -z "$out" ] && printf '%s\n' "$text" | grep -q "^       $program - "; then
            pass "man --warnings $program(1)"
        else
            fail "man --warnings $program(1)" "$out"
        fi
    else
        fail "man page $program(1) installed"
    fi
done
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
    out=$(file -b "$png" 2>&1)
    [[ $out == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] && pass "icon $icon ${size}x$size" ||
        fail "icon $icon ${size}x$size" "$out"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/$icon.svg
[[ $(file -b "$svg") == SVG* ]] && pass "icon $icon scalable (SVG)" || fail "icon $icon scalable (SVG)" "$(file -b "$svg")"
out=$(bash tests/docs/check_completion.sh "$root/usr/share/bash-completion/completions/zendrik-cli" "$bin" 2>&1) &&
    pass "bash completion of zendrik-cli" || fail "bash completion of zendrik-cli" "$out"

echo
if [ $failures -eq 0 ]; then
    echo "package: all checks passed"
else
    echo "package: $failures check(s) failed"
fi
exit $((failures > 0))
