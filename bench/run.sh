#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, in build-bench unless BUILD_DIR says
# otherwise) and runs them all: HEX load and viewer fill, exchange round
# trips, zendrik-cli against a plain client and the window against the
# modelled serial line, one zendrik-cli on four boards against one board,
# a round of the production station on four boards against zendrik-cli on
# them, and the same program through the board's modelled USB adapter with
# and without the low-latency step.
# Prints every result, then a summary against the targets. Takes about
# fourteen minutes; the timings are only meaningful on an otherwise idle
# machine.
#
#   bench/run.sh [--quick]     --quick: the line benchmark of the 32 KB part
#                              at 115200 baud only (its five pairs), and one
#                              pair of the four-board and station benchmarks
#                              instead of three; about ten minutes
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build-bench}
quick=0
[ "${1:-}" = "--quick" ] && quick=1

./scripts/setup.sh bench
buildlog=$(mktemp)
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENDRIK_BUILD_TESTS=OFF &&
       cmake --build "$build" -j2 --target zendrik zendrik-cli zendrik-board \
           bench_image bench_exchange bench_replay bench_line bench_boards bench_window bench_timer \
           bench_adapter bench_station; } >"$buildlog" 2>&1; then
    cat "$buildlog" >&2
    rm -f "$buildlog"
    exit 1
fi
rm -f "$buildlog"

export QT_QPA_PLATFORM=offscreen
bin=$build/bin
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Qt warns on every start without one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$out/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

echo "== machine"
echo "nproc      $(nproc)"
echo "cpu        $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel     $(uname -r)"
echo "load       $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo "commit     $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"

# quiet FILE PROGRAM ARGS...: runs a benchmark into FILE and shows it; Qt's
# chatter on standard error is shown only when the benchmark fails.
quiet() {
    local file=$1
    shift
    if ! "$@" >"$file" 2>"$out/stderr"; then
        cat "$file" "$out/stderr" >&2
        echo "bench/run.sh: $(basename "$1") failed" >&2
        exit 1
    fi
}

echo "== HEX load and viewer fill (bench_image)"
quiet "$out/image" "$bin/bench_image"
grep '^BM_' "$out/image"

echo "== exchange round trips, no line time (bench_exchange)"
quiet "$out/exchange" "$bin/bench_exchange"
cat "$out/exchange"

echo "== exchange round trips on the modelled 115200 line (bench_exchange --wire)"
quiet "$out/exchange-wire" "$bin/bench_exchange" --wire --passes 1
cat "$out/exchange-wire"

echo "== how late a timed sleep of one exchange wakes (bench_timer)"
"$bin/bench_timer" | tee "$out/timer"

echo "== zendrik-cli program (and verify) against the modelled line and a plain client (bench_line)"
ex=$root/examples
"$bin/bench_line" --startup 10 --repeat 5 CY8C29466 "$ex/demo-cy8c29466.hex" 115200 | tee "$out/line"
if [ $quick -eq 0 ]; then
    "$bin/bench_line" CY8C29466 "$ex/demo-cy8c29466.hex" 57600 \
        CY8C27443 "$ex/demo-cy8c27443.hex" 115200 CY8C27443 "$ex/demo-cy8c27443.hex" 57600 | tee -a "$out/line"
fi

echo "== one zendrik-cli on four boards against one board (bench_boards)"
pairs=3
[ $quick -eq 1 ] && pairs=1
"$bin/bench_boards" --pairs $pairs --control 1 | tee "$out/boards"

echo "== a round of the production station on four boards against one zendrik-cli (bench_station)"
quiet "$out/station" "$bin/bench_station" --pairs $pairs
cat "$out/station"

echo "== zendrik-cli program through a modelled USB adapter, 16 ms timer (bench_adapter)"
quiet "$out/adapter" "$bin/bench_adapter"
cat "$out/adapter"

echo "== the window's Auto Program against the modelled line (bench_window)"
quiet "$out/window" "$bin/bench_window"
cat "$out/window"

# key FILE KEY: the first value of KEY in FILE.
key() { awk -v k="$2" '$1 == k { print $2; exit }' "$1"; }
# caseKey DEVICE BAUD KEY [ACTION]: KEY within one case of bench_line; ACTION
# "id" for the start-up case.
caseKey() {
    awk -v d="$1" -v b="$2" -v k="$3" -v a="${4:-}" '$1 == "case" { on = ($2 == d && $3 == b && $4 == a) }
        on && $1 == k { print $2; exit }' "$out/line"
}
bm() { awk -v n="$1" '$1 == n { print $2 " " $3; exit }' "$out/image"; }
# check VALUE OP LIMIT: "met" or "MISSED".
check() { awk -v v="$1" -v o="$2" -v l="$3" 'BEGIN { ok = (o == "<=" ? v <= l : v < l); print (ok ? "met" : "MISSED") }'; }

echo
echo "== summary"
printf '%-60s %-22s %-10s %s\n' "measure" "value" "target" ""
row() { printf '%-60s %-22s %-10s %s\n' "$1" "$2" "$3" "${4:-}"; }
v=$(caseKey CY8C29466 115200 cli_ratio)
row "32 KB program+verify, 115200: wall / line time (cli)" "$v" "<= 1.05" "$(check "$v" "<=" 1.05)"
v=$(caseKey CY8C29466 115200 raw_ratio)
row "  same stream from a plain client (board + kernel)" "$v" "" "reference"
v=$(caseKey CY8C29466 115200 cli_over_raw_pct)
row "  cli time over the plain client's, %, median of $(caseKey CY8C29466 115200 pairs) pairs" "$v" "<= 1" "$(check "$v" "<=" 1)"
row "  each pair, cli over plain client, %" "$(awk '$1 == "case" { on = ($2 == "CY8C29466" && $3 == 115200 && $4 == "") }
    on && ($1 == "cli-raw" || $1 == "raw-cli") { printf "%s%s", sep, $4; sep = " " }' "$out/line")" ""
v=$(caseKey CY8C29466 115200 cli_minus_raw_s id)
row "  start and connection alone (id): cli - plain client, s" "$v" "" \
    "$(caseKey CY8C29466 115200 cli_wall_s id) s; $(caseKey CY8C29466 115200 raw_wall_s id) s"
v=$(caseKey CY8C29466 115200 program_share_pct_of_wire)
row "  program's share (cli - plain client), % of line time" "$v" "<= 5" "$(check "$v" "<=" 5)"
v=$(caseKey CY8C29466 115200 cli_cpu_pct)
row "  zendrik-cli CPU, % of its wall time" "$v" "< 5" "$(check "$v" "<" 5)"
v=$(caseKey CY8C29466 115200 cli_max_rss_mb)
row "  zendrik-cli peak RSS, MB" "$v" "< 30" "$(check "$v" "<" 30)"
if [ $quick -eq 0 ]; then
    for c in "CY8C29466 57600" "CY8C27443 115200" "CY8C27443 57600"; do
        row "$c: wall / line time (cli; plain client)" \
            "$(caseKey $c cli_ratio); $(caseKey $c raw_ratio)" "" \
            "cpu $(caseKey $c cli_cpu_pct) %"
    done
fi
v=$(key "$out/boards" all_over_one)
row "4 boards at once, 32 KB program+verify: wall / one board's" "$v" "<= 1.10" "$(check "$v" "<=" 1.10)"
row "  one board; four boards, s (median of $(key "$out/boards" pairs) pairs)" \
    "$(key "$out/boards" one_wall_s); $(key "$out/boards" all_wall_s)" "" "line $(key "$out/boards" wire_s) s"
row "  each board's time in the program's summary, s" "$(awk '$1 == "all_board_s" { $1 = ""; print substr($0, 2) }' "$out/boards")" ""
v=$(key "$out/boards" all_cpu_per_wall)
row "  zendrik-cli CPU s / wall s, four boards" "$v" "< 0.10" "$(check "$v" "<" 0.10)"
row "  control, plain clients: four boards / one board's wall" "$(key "$out/boards" plain_all_over_one)" "" \
    "$(key "$out/boards" plain_one_wall_s) s; $(key "$out/boards" plain_all_wall_s) s"
v=$(key "$out/station" station_over_cli)
row "4 boards: station round / zendrik-cli wall (cli: + start)" "$v" "<= 1.05" "$(check "$v" "<=" 1.05)"
row "  station round; zendrik-cli, s (median of $(key "$out/station" pairs) pairs)" \
    "$(key "$out/station" station_round_s); $(key "$out/station" cli_wall_s)" "" "line $(key "$out/station" wire_s) s"
row "  each board's time from the records, longest: station / cli" "$(key "$out/station" chip_station_over_cli)" "" \
    "$(key "$out/station" station_chip_s) s; $(key "$out/station" cli_chip_s) s"
row "  CPU s in the round: station (window, boards); zendrik-cli" \
    "$(key "$out/station" station_cpu_s); $(key "$out/station" cli_cpu_s)" "" \
    "$(key "$out/station" station_tile_updates) tile updates, $(key "$out/station" station_paints) paints"
row "32 KB program+verify via a 16 ms adapter, wall / plain pty's: with the step; without" \
    "$(key "$out/adapter" step_over_plain); $(key "$out/adapter" no_step_over_plain)" "" "reference"
v=$(key "$out/exchange" link_median_us)
row "exchange through the link (event loop), median us" "$v" "< 100" "$(check "$v" "<" 100)"
row "  99th percentile us; plain client median, p99" \
    "$(key "$out/exchange" link_p99_us)" "" "$(key "$out/exchange" raw_median_us), $(key "$out/exchange" raw_p99_us)"
v=$(key "$out/exchange" blocking_median_us)
row "  the same, blocking wait (the CLI), median us; p99" "$v; $(key "$out/exchange" blocking_p99_us)" "< 100" \
    "$(check "$v" "<" 100)"
row "exchange on the modelled line, median us: loop; blocking; plain" \
    "$(key "$out/exchange-wire" link_median_us); $(key "$out/exchange-wire" blocking_median_us); $(key "$out/exchange-wire" raw_median_us)" ""
row "timed sleep of ~2 ms wakes late by, median us (p99)" \
    "$(key "$out/timer" late_median_us) ($(key "$out/timer" late_p99_us))" ""
row "window Auto Program 32 KB: wall / line time; plain client" \
    "$(key "$out/window" window_ratio); $(key "$out/window" raw_ratio)" "" \
    "cpu $(key "$out/window" window_cpu_pct) %"
row "  window's share, % of line time" "$(key "$out/window" window_share_pct_of_wire)" ""
row "  progress step (setProgress + letEventsRun), us" "$(key "$out/window" progress_step_us)" ""
row "  window peak RSS after the run, MB" "$(key "$out/window" window_max_rss_mb)" ""
v=$(bm BM_LoadHexFile32K)
row "32 KB HEX load" "$v" "< 5 ms" "$(check "${v% *}" "<" 5)"
v=$(bm BM_FillCodeGrid)
row "viewer fill, 1025 rows" "$v" "< 100 ms" "$(check "${v% *}" "<" 100)"
row "  fill and paint of the shown viewer" "$(bm BM_FillCodeGridAndPaint)" ""
