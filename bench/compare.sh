#!/usr/bin/env bash
# Perft speed of korvane beside Debian's stockfish, measured in one run on
# the same positions, then the "bench" figure. Not part of the tests.
#
#   bench/compare.sh [runs]        (default 3 runs per measurement, best kept)
#
# The positions are standard ones of tests/data/perft_positions.txt, each at
# the deepest depth the file gives. Builds the release preset first, unless
# KORVANE names an engine binary to measure instead
# (KORVANE=build/mine/korvane bench/compare.sh). korvane counts on the
# threads KORVANE_THREADS asks for (by default every hardware thread;
# KORVANE_THREADS=1 bench/compare.sh measures one), stockfish's "go perft" on
# one. Needs stockfish on the PATH or in /usr/games (Debian: apt-get install
# stockfish). The korvane time is the whole process (start-up included); the
# stockfish time runs from sending "go perft" to its "Nodes searched" line,
# so its start-up is left out. Times are wall clock on a possibly busy
# machine: compare ratios from the same run, not figures from different
# runs.
set -euo pipefail

cd "$(dirname "$0")/.."
RUNS="${1:-3}"

if [[ -z "${KORVANE:-}" ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
    KORVANE=build/release/korvane
fi

STOCKFISH="$(command -v stockfish || true)"
[[ -z "$STOCKFISH" && -x /usr/games/stockfish ]] && STOCKFISH=/usr/games/stockfish
if [[ -z "$STOCKFISH" ]]; then
    echo "stockfish not found (apt-get install stockfish)" >&2
    exit 1
fi

# name|depth|FEN of the measured positions, from the shared positions file
# ("name ; FEN ; counts at depth 1, 2, ... ; description").
POSITIONS_FILE=tests/data/perft_positions.txt
POSITIONS=()
for wanted in start kiwipete endgame promotions tricky; do
    entry="$(awk -F';' -v name="$wanted" '
        function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
        !/^[ \t]*#/ && trim($1) == name { print name "|" split(trim($3), counts, " ") "|" trim($2); exit }
    ' "$POSITIONS_FILE")"
    if [[ -z "$entry" ]]; then
        echo "no position named $wanted in $POSITIONS_FILE" >&2
        exit 1
    fi
    POSITIONS+=("$entry")
done

now_ns() { date +%s%N; }

# One stockfish process for every measurement.
coproc SF { "$STOCKFISH"; }
sf_send() { printf '%s\n' "$1" >&"${SF[1]}"; }
sf_wait_for() {  # reads until a line starts with $1; the line goes to SF_LINE
    local line
    while IFS= read -r line <&"${SF[0]}"; do
        if [[ "$line" == "$1"* ]]; then
            SF_LINE="$line"
            return 0
        fi
    done
    echo "stockfish ended unexpectedly" >&2
    exit 1
}
sf_send uci
sf_wait_for uciok
sf_send isready
sf_wait_for readyok

# Prints "<nanoseconds> <total>" for the best of $RUNS stockfish runs.
sf_perft() {
    local depth="$1" fen="$2" best="" total="" t0 t1
    for ((i = 0; i < RUNS; i++)); do
        sf_send "position fen $fen"
        sf_send isready
        sf_wait_for readyok
        t0=$(now_ns)
        sf_send "go perft $depth"
        sf_wait_for "Nodes searched"
        t1=$(now_ns)
        total="${SF_LINE##*: }"
        if [[ -z "$best" || $((t1 - t0)) -lt "$best" ]]; then best=$((t1 - t0)); fi
    done
    echo "$best $total"
}

# Prints "<nanoseconds> <total>" for the best of $RUNS korvane runs.
korvane_perft() {
    local depth="$1" fen="$2" best="" total="" t0 t1 out
    for ((i = 0; i < RUNS; i++)); do
        t0=$(now_ns)
        out="$("$KORVANE" perft "$depth" "$fen")"
        t1=$(now_ns)
        total="$(tail -n 1 <<<"$out")"
        if [[ -z "$best" || $((t1 - t0)) -lt "$best" ]]; then best=$((t1 - t0)); fi
    done
    echo "$best $total"
}

mpps() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f", n / (t / 1e9) / 1e6 }'; }
secs() { awk -v t="$1" 'BEGIN { printf "%.3f", t / 1e9 }'; }

printf '%-11s %5s %12s | %9s %8s | %9s %8s | %s\n' position depth paths "korvane s" "M/s" "stockf. s" "M/s" "time ratio (korvane/stockfish)"
status=0
target_k=0
target_s=0
for entry in "${POSITIONS[@]}"; do
    IFS='|' read -r name depth fen <<<"$entry"
    read -r k_ns k_total < <(korvane_perft "$depth" "$fen")
    read -r s_ns s_total < <(sf_perft "$depth" "$fen")
    ratio=$(awk -v a="$k_ns" -v b="$s_ns" 'BEGIN { printf "%.2f", a / b }')
    note=""
    if [[ "$k_total" != "$s_total" ]]; then
        note="  TOTALS DIFFER: korvane $k_total, stockfish $s_total"
        status=1
    fi
    printf '%-11s %5s %12s | %9s %8s | %9s %8s | %s%s\n' "$name" "$depth" "$k_total" \
        "$(secs "$k_ns")" "$(mpps "$k_total" "$k_ns")" "$(secs "$s_ns")" "$(mpps "$s_total" "$s_ns")" "$ratio" "$note"
    if [[ "$name" == start || "$name" == kiwipete ]]; then
        target_k=$((target_k + k_ns))
        target_s=$((target_s + s_ns))
    fi
done
echo
echo "start and kiwipete together: time ratio (korvane/stockfish) $(awk -v a="$target_k" -v b="$target_s" \
    'BEGIN { printf "%.2f", a / b }') with ${KORVANE_THREADS:-all hardware} threads"
sf_send quit
wait "$SF_PID" 2>/dev/null || true

echo
echo "korvane bench (default depth 7, 5 steps):"
"$KORVANE" bench
exit "$status"
