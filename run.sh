#!/usr/bin/env bash
# Installs what building and running the program needs, builds it in
# build-run/ (no tests, no benchmarks), and runs it on the virtual board.
# Arguments go to the virtual board (./run.sh --device CY8C29466).
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session," >&2
    echo "        or use ./test.sh, which needs no display." >&2
    exit 1
fi
./scripts/setup.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENDRIK_BUILD_TESTS=OFF -DZENDRIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target zendrik zendrik-board
bin=build-run/bin
link="${XDG_RUNTIME_DIR:-/tmp}/zendrik-board-$$"
"$bin/zendrik-board" --link "$link" "$@" > "$link.out" &
board=$!
trap 'kill "$board" 2>/dev/null; wait "$board" 2>/dev/null; rm -f "$link" "$link.out"' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "run.sh: the virtual board did not start" >&2; exit 1; }
echo "Virtual board on $(head -n1 "$link.out") (COM1). Choose COM-1 in the COM menu."
ZENDRIK_COM1="$link" "$bin/zendrik"
