#!/usr/bin/env bash
# Speed of the WebAssembly engine against the native one, measured in one run
# with the two interleaved (so that a busy machine slows both alike):
#
#   scripts/wasm_speed.sh [rounds]        (make wasm-speed)
#
# bench: the fixed-depth benchmark (bench 7 5), its geometric mean as the
#        engine reports it, the best of the rounds;
# perft: perft 7 from the start position on one thread (KORVANE_THREADS=1),
#        wall time of the best round, less the engine's start-up (the time of
#        a run that does nothing, also the best of the rounds).
# A ratio is native time / wasm time: 1 is native speed.
#
# Needs build/release/korvane (make build) and build/web/ (make wasm); the
# wasm engine runs under node through build/web/korvane-cli.mjs.
set -euo pipefail

cd "$(dirname "$0")/.."
rounds=${1:-5}
native=${KORVANE_NATIVE_BINARY:-build/release/korvane}
cli=${KORVANE_WASM_CLI:-build/web/korvane-cli.mjs}
[[ -x $native ]] || { echo "wasm_speed: $native missing (make build)" >&2; exit 1; }
[[ -f $cli ]] || { echo "wasm_speed: $cli missing (make wasm)" >&2; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Milliseconds of one run of the given command, output dropped.
wall_ms() {
    local start
    start=$(now_ms)
    "$@" >/dev/null
    echo $(($(now_ms) - start))
}
bench_ms() { "$@" bench 7 5 | sed -n 's/^Geometric Mean: \([0-9.]*\) ms$/\1/p'; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

nb=() wb=() np=() wp=() ns=() ws=()
for ((r = 1; r <= rounds; r++)); do
    nb+=("$(bench_ms "$native")")
    wb+=("$(bench_ms node "$cli")")
    ns+=("$(wall_ms "$native" none)")
    ws+=("$(wall_ms node "$cli" none)")
    np+=("$(KORVANE_THREADS=1 wall_ms "$native" perft 7)")
    wp+=("$(KORVANE_THREADS=1 wall_ms node "$cli" perft 7)")
    echo "round $r: bench native ${nb[-1]} ms, wasm ${wb[-1]} ms; perft 7 native ${np[-1]} ms, wasm ${wp[-1]} ms" \
        "(start-up native ${ns[-1]} ms, wasm ${ws[-1]} ms)"
done

nb_min=$(min "${nb[@]}") wb_min=$(min "${wb[@]}")
np_min=$(($(min "${np[@]}") - $(min "${ns[@]}"))) wp_min=$(($(min "${wp[@]}") - $(min "${ws[@]}")))
echo
echo "best of $rounds rounds:"
awk -v n="$nb_min" -v w="$wb_min" 'BEGIN { printf "bench 7 5  native %8.2f ms  wasm %8.2f ms  ratio %.2f\n", n, w, n / w }'
awk -v n="$np_min" -v w="$wp_min" 'BEGIN { printf "perft 7    native %8d ms  wasm %8d ms  ratio %.2f\n", n, w, n / w }'
echo "korvane.wasm: $(stat -c %s "$(dirname "$cli")/korvane.wasm") bytes"
