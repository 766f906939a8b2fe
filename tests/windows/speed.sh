#!/usr/bin/env bash
# Not a test: measures the speed of korvane.exe under wine against the
# native Linux build, side by side in one run, for doc/windows.md.
#
#   make build windows && bash tests/windows/speed.sh [rounds]
#
# Each round runs both builds, one after the other, on: start-up and "quit"
# (wall time), bench 7 5 and iterbench 7 5 (the geometric mean they print),
# perft 6 from the start position and perft 5 on Kiwipete on one thread, and
# perft 6 on four threads (KORVANE_THREADS; wall time, start-up included;
# also the processor time). It prints every measurement, the
# minimum and the median, in milliseconds. Uses a throwaway wine prefix and
# ends its wineserver.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-9}
BUILD_ROOT=${BUILD_ROOT:-build}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/korvane-speed.XXXXXX")
export WINEPREFIX
unset DISPLAY KORVANE_THREADS
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p
wineboot -i >/dev/null 2>&1

# shellcheck disable=SC2034  # used through the nameref cmd
linux=("$BUILD_ROOT/release/korvane")
# shellcheck disable=SC2034
windows=(wine "$BUILD_ROOT/windows/korvane.exe")
kiwipete='r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'

# wall INPUT COMMAND...: milliseconds from start to end of COMMAND, and
# the processor time (user and system) it took, "wall/cpu". The processor
# time suffers less from other work on the machine.
wall() {
    local input=$1 TIMEFORMAT='%R %U %S'
    shift
    { time "$@" <"$input" >/dev/null 2>&1; } 2>&1 | awk '{printf "%d/%d", $1 * 1000, ($2 + $3) * 1000}'
}
# mean COMMAND...: the geometric mean a benchmark prints.
mean() { "$@" </dev/null | sed -n 's/^Geometric Mean: \([0-9.]*\) ms$/\1/p'; }
# stats FIELD: minimum and median of the values (field FIELD of "a/b").
stats() {
    tr ' ' '\n' | grep . | cut -d/ -f"$1" | sort -g |
        awk '{a[NR] = $1} END {printf "min %8s  median %8s", a[1], a[int((NR + 1) / 2)]}'
}

quit=$(mktemp)
printf 'quit\n' >"$quit"
declare -A r
echo "$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(wine --version 2>/dev/null)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
    for side in linux windows; do
        declare -n cmd=$side
        r[$side, start]+="$(wall "$quit" "${cmd[@]}") "
        r[$side, bench]+="$(mean "${cmd[@]}" bench 7 5) "
        r[$side, iterbench]+="$(mean "${cmd[@]}" iterbench 7 5) "
        r[$side, perft6]+="$(KORVANE_THREADS=1 wall /dev/null "${cmd[@]}" perft 6) "
        r[$side, kiwipete5]+="$(KORVANE_THREADS=1 wall /dev/null "${cmd[@]}" perft 5 "$kiwipete") "
        r[$side, perft6-4t]+="$(KORVANE_THREADS=4 wall /dev/null "${cmd[@]}" perft 6) "
        unset -n cmd
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$quit"
for key in start bench iterbench perft6 kiwipete5 perft6-4t; do
    for side in linux windows; do
        case $key in
            bench | iterbench) printf '%-10s %-8s ms   %s\n' "$key" "$side" "$(stats 1 <<<"${r[$side, $key]}")" ;;
            *)
                printf '%-10s %-8s wall %s   cpu %s\n' "$key" "$side" "$(stats 1 <<<"${r[$side, $key]}")" \
                    "$(stats 2 <<<"${r[$side, $key]}")"
                ;;
        esac
        printf '    (%s)\n' "${r[$side, $key]% }"
    done
done
