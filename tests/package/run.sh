#!/usr/bin/env bash
# The Debian packages end to end: builds zendrik-cli and zendrik with
# scripts/make-deb.sh, checks them with lintian (errors, warnings and the
# hardening tags fail), readelf, desktop-file-validate, appstreamcli and man,
# installs both with apt-get, runs the installed programs from /usr/bin as
# root and as nobody (zendrik-cli against the installed zendrik-board, the
# window under Xvfb for its WM_CLASS), and purges them, checking that none of
# their files is left. Installs what it needs; needs root and refuses to run
# when either package is already installed.
#
#   tests/package/run.sh [CLI_DEB ZENDRIK_DEB]   check these instead of building
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
[ "$(id -u)" -eq 0 ] || { echo "tests/package/run.sh: installs the packages: run it as root" >&2; exit 2; }
for p in zendrik zendrik-cli; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
        echo "tests/package/run.sh: $p is installed already; remove it first (apt-get purge $p)" >&2
        exit 2
    fi
done
./scripts/setup.sh deb deb-checks
if [ $# -eq 2 ]; then
    debs=("$1" "$2")
else
    mapfile -t debs < <(./scripts/make-deb.sh | tail -n2)
fi
cli_deb=$(realpath "${debs[0]}")
gui_deb=$(realpath "${debs[1]}")
version=$(dpkg-deb -f "$cli_deb" Version)
upstream=${version%-*}
echo "== $cli_deb"
echo "== $gui_deb"

work=$(mktemp -d)
chmod 755 "$work"
board=
xvfb=
installed=0
cleanup()
{
    [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    [ $installed -eq 1 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zendrik zendrik-cli >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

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

echo "== package metadata"
arch=$(dpkg-deb -f "$cli_deb" Architecture)
for deb in "$cli_deb" "$gui_deb"; do
    p=$(dpkg-deb -f "$deb" Package)
    [[ $(basename "$deb") == "${p}_${version}_$arch.deb" ]] &&
        pass "file name ${p}_<version>_<arch>.deb" || fail "file name ${p}_<version>_<arch>.deb" "$deb"
done
# depends DEB WHAT PACKAGE...: each PACKAGE among the dependencies of DEB
depends()
{
    local deb=$1 what=$2 need all
    all=$(dpkg-deb -f "$deb" Depends)
    shift 2
    for need in "$@"; do
        [[ ", $all," == *", $need"[\ ,]* ]] && pass "$what Depends: $need" || fail "$what Depends: $need" "$all"
    done
}
depends "$cli_deb" zendrik-cli libqt6core6 libqt6serialport6 libc6
depends "$gui_deb" zendrik "zendrik-cli (= $version)" qt6-qpa-plugins fonts-liberation libqt6widgets6 libqt6gui6
gui_libs=$(dpkg-deb -f "$cli_deb" Depends | tr ',' '\n' | grep -E 'qt6-qpa|libqt6(gui|widgets|svg|opengl)|libgl|libx|libegl|font' || true)
same "zendrik-cli depends on no graphical library" "" "$gui_libs"

extract() { mkdir -p "$2" && dpkg-deb -x "$1" "$2"; }
extract "$cli_deb" "$work/cli"
extract "$gui_deb" "$work/gui"
for program in "$work"/cli/usr/bin/* "$work"/gui/usr/bin/*; do
    name=$(basename "$program")
    readelf -d "$program" | grep -qE '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' &&
        pass "readelf: $name is linked with BIND_NOW" || fail "readelf: $name is linked with BIND_NOW"
done
needed=$(for program in "$work"/cli/usr/bin/*; do readelf -d "$program"; done |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -vE '^(lib(Qt6Core|Qt6SerialPort|stdc\+\+|gcc_s|c|m)\.so|ld-linux)' | sort -u || true)
same "zendrik-cli and zendrik-board link QtCore and QtSerialPort only" "" "$needed"
same "the udev rule, active as dh_installudev installs it" "$(cat debian/zendrik-cli.udev)" \
    "$(cat "$work/cli/lib/udev/rules.d/71-zendrik-cli.rules" 2>&1)"
for f in copyright changelog.Debian.gz README.md.gz examples/demo-cy8c27443.hex examples/demo-cy8c29466.hex; do
    [ -f "$work/cli/usr/share/doc/zendrik-cli/$f" ] && pass "/usr/share/doc/zendrik-cli/$f" ||
        fail "/usr/share/doc/zendrik-cli/$f"
done
for f in copyright changelog.Debian.gz; do
    [ -f "$work/gui/usr/share/doc/zendrik/$f" ] && pass "/usr/share/doc/zendrik/$f" || fail "/usr/share/doc/zendrik/$f"
done
grep -q '^License: GPL-3.0-or-later$' "$work/cli/usr/share/doc/zendrik-cli/copyright" &&
    pass "copyright: GPL-3.0-or-later" || fail "copyright: GPL-3.0-or-later"

echo "== lintian"
# Every override says why, in the comment above it.
bare=$(awk 'FNR == 1 { prev = "" } /^[^#[:space:]]/ && prev !~ /^#/ { print FILENAME ": " $0 } { prev = $0 }' \
    debian/*.lintian-overrides)
same "every lintian override has its reason in a comment" "" "$bare"
if lintian --fail-on error,warning --display-info "$cli_deb" "$gui_deb" >"$work/lintian" 2>&1; then
    pass "lintian: no errors or warnings"
else
    fail "lintian: no errors or warnings"
fi
grep -E '^[EWI]: ' "$work/lintian" | sed 's/^/      /' || true
hardening=$(grep -E '^[EWI]: .*hardening-no-(bindnow|fortify-functions|relro)' "$work/lintian" || true)
same "lintian: no hardening tags" "" "$hardening"

echo "== installing both packages"
export DEBIAN_FRONTEND=noninteractive
if apt-get install -y -qq --no-install-recommends "$cli_deb" "$gui_deb" >"$work/install" 2>&1; then
    installed=1
    pass "apt-get install ./zendrik-cli_*.deb ./zendrik_*.deb"
else
    fail "apt-get install ./zendrik-cli_*.deb ./zendrik_*.deb" "$(cat "$work/install")"
fi
files=$(dpkg -L zendrik-cli zendrik 2>/dev/null | sort -u)
bin=/usr/bin

# Nothing of the user's: settings, ports and display stay out.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
nobody_home=$work/nobody
mkdir -p "$nobody_home/.config" "$nobody_home/runtime"
chown -R nobody "$nobody_home"
chmod 700 "$nobody_home/runtime"
as_nobody()
{
    runuser -u nobody -- env HOME="$nobody_home" XDG_CONFIG_HOME="$nobody_home/.config" \
        XDG_RUNTIME_DIR="$nobody_home/runtime" "$@"
}
hex=$work/demo.hex
cp "$src/examples/demo-cy8c27443.hex" "$hex"
chmod 644 "$hex"

# run_programs WHO [RUNNER]: the installed programs as root, or through
# RUNNER (as_nobody) as that user.
run_programs()
{
    local who=$1 run=${2:-} out status pty link
    for program in zendrik zendrik-cli zendrik-board; do
        same "$program --version, no display ($who)" "$program $upstream" "$($run "$bin/$program" --version 2>&1)"
        out=$($run "$bin/$program" --help 2>&1) && [[ $out == "Usage: $program "* ]] &&
            pass "$program --help, no display ($who)" || fail "$program --help, no display ($who)" "$out"
    done
    out=$($run "$bin/zendrik-cli" devices 2>&1)
    if [ "$(printf '%s\n' "$out" | wc -l)" -eq 22 ] &&
        printf '%s\n' "$out" | grep -qE '^ +14  CY8C27443  16 KB .* 000B$'; then
        pass "zendrik-cli devices: the table of 21 parts ($who)"
    else
        fail "zendrik-cli devices: the table of 21 parts ($who)" "$out"
    fi
    # The virtual board prints its terminal's path first.
    link=$work/board-$who
    [ "$who" == nobody ] && link=$nobody_home/board
    $run "$bin/zendrik-board" --link "$link" >"$work/board.out" 2>"$work/board.err" &
    board=$!
    # Up to 30 s: a loaded build machine starts it slowly.
    for _ in $(seq 300); do [ -s "$work/board.out" ] && break; sleep 0.1; done
    pty=$(head -n1 "$work/board.out")
    if [ -c "$pty" ] && [ -L "$link" ]; then
        pass "zendrik-board --link: terminal $pty ($who)"
    else
        fail "zendrik-board --link ($who)" "$(cat "$work/board.out" "$work/board.err")"
    fi
    out=$($run "$bin/zendrik-cli" -p "$pty" --no-verify program "$hex" 2>&1) && status=0 || status=$?
    same "zendrik-cli --no-verify program demo-cy8c27443.hex ($who)" "Connect Ready.
Detect ID.....
ID : 000B in ZIF Socket
Chip Erased.
Program Chip.....
Program chip complete.
status 0" "$out
status $status"
    out=$($run "$bin/zendrik-cli" -p "$link" verify "$hex" 2>&1) && status=0 || status=$?
    same "zendrik-cli verify demo-cy8c27443.hex ($who)" "Connect Ready.
Detect ID.....
ID : 000B in ZIF Socket
Verify Chip.....
Verify chip complete.
status 0" "$out
status $status"
    kill "$board" 2>/dev/null && wait "$board" 2>/dev/null || true
    board=
}
echo "== the installed programs, as root"
run_programs root
same "the programs wrote nothing into HOME" "" "$(find "$HOME" -mindepth 1 ! -path "$XDG_CONFIG_HOME")"
echo "== the installed programs, as nobody"
run_programs nobody as_nobody

echo "== desktop entry, AppStream data, man pages, icons, completion"
for f in /usr/share/applications/org.example.zendrik.desktop; do
    out=$(desktop-file-validate "$f" 2>&1) && [ -z "$out" ] && pass "desktop-file-validate $(basename "$f")" ||
        fail "desktop-file-validate $(basename "$f")" "$out"
    icon=$(sed -n 's/^Icon=//p' "$f")
done
for f in /usr/share/metainfo/org.example.zendrik.metainfo.xml; do
    out=$(appstreamcli validate --no-net --pedantic "$f" 2>&1) && pass "appstreamcli validate $(basename "$f")" ||
        fail "appstreamcli validate $(basename "$f")" "$out"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$f" && pass "metainfo: GPL-3.0-or-later" ||
        fail "metainfo: GPL-3.0-or-later"
done
for program in zendrik zendrik-cli zendrik-board; do
    page=/usr/share/man/man1/$program.1.gz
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
    png=/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
    out=$(file -b "$png" 2>&1)
    [[ $out == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] && pass "icon $icon ${size}x$size" ||
        fail "icon $icon ${size}x$size" "$out"
done
svg=/usr/share/icons/hicolor/scalable/apps/$icon.svg
[[ $(file -b "$svg") == SVG* ]] && pass "icon $icon scalable (SVG)" || fail "icon $icon scalable (SVG)" "$(file -b "$svg")"
out=$(bash tests/docs/check_completion.sh /usr/share/bash-completion/completions/zendrik-cli "$bin" 2>&1) &&
    pass "bash completion of zendrik-cli" || fail "bash completion of zendrik-cli" "$out"

desktop=/usr/share/applications/org.example.zendrik.desktop
same "desktop entry: MimeType" "text/x-ihex;" "$(sed -n 's/^MimeType=//p' "$desktop")"
mime=$(XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$hex" 2>/dev/null | sed -n 's/.*standard::content-type: //p' || true)
if command -v gio >/dev/null; then
    same "shared MIME database: *.hex is text/x-ihex" "text/x-ihex" "$mime"
fi
[ -f /usr/share/mime/text/x-ihex.xml ] && pass "shared MIME database holds text/x-ihex" ||
    fail "shared MIME database holds text/x-ihex"
# The window's class as X sees it is the desktop entry's StartupWMClass.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
Xvfb :77 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do DISPLAY=:77 xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=:77 QT_QPA_PLATFORM=xcb "$bin/zendrik" >"$work/window.log" 2>&1 &
window=$!
class=
for _ in $(seq 300); do
    for id in $(DISPLAY=:77 xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        c=$(DISPLAY=:77 xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
        [ -n "$c" ] && class=$c
    done
    [ -n "$class" ] && break
    sleep 0.1
done
kill "$window" 2>/dev/null; wait "$window" 2>/dev/null || true
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
xvfb=
same "xprop WM_CLASS of the window: \"zendrik\", \"$wmclass\"" "\"zendrik\", \"$wmclass\"" "$class"

echo "== purging both packages"
if apt-get purge -y -qq zendrik zendrik-cli >"$work/purge" 2>&1; then
    installed=0
    pass "apt-get purge zendrik zendrik-cli"
else
    fail "apt-get purge zendrik zendrik-cli" "$(cat "$work/purge")"
fi
left=$(printf '%s\n' "$files" | while IFS= read -r f; do
    [ -n "$f" ] && [ ! -d "$f" ] && [ -e "$f" ] && echo "$f"
    case $f in /usr/share/doc/zendrik*) [ -d "$f" ] && echo "$f" ;; esac
done || true)
same "none of the packages' files left after purging" "" "$left"
same "the shared MIME database no longer holds text/x-ihex" "" "$(ls /usr/share/mime/text/x-ihex.xml 2>/dev/null)"

echo
if [ $failures -eq 0 ]; then
    echo "package: all checks passed"
else
    echo "package: $failures check(s) failed"
fi
exit $((failures > 0))
