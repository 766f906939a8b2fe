#!/usr/bin/env bash
# The WebAssembly engine against the native one: installs emscripten when it
# is missing (apt-get, as root), builds the wasm engine (make wasm), then runs
# the node console build (build/web/korvane-cli.mjs) and the native binary
# (build/release/korvane, built when missing) on the same cases and requires
# byte-identical standard output, standard error and exit status:
#
#   a UCI session of several fixed-depth searches, position errors and a show;
#   perft counts (start position, a FEN with a move played, an illegal move,
#   depth 0);
#   input that is not valid UTF-8;
#   runs with KORVANE_THREADS set, one out of range (the environment reaches
#   the engine).
#
# Ends with one line "N passed, N failed"; exit status 1 when any case differs.
set -euo pipefail

cd "$(dirname "$0")/../.."
JOBS=${JOBS:-$(nproc)}
export JOBS

source scripts/ci/packages.sh
want_command em-config emscripten
want_command emcc emscripten
install_missing wasm.sh
command -v node >/dev/null || { echo "wasm.sh: node is missing" >&2; exit 1; }
echo "emcc $(emcc --version | head -1 | sed 's/.*) //'); node $(node --version)"

make wasm </dev/null
[[ -x build/release/korvane ]] || make build </dev/null

native=build/release/korvane
cli=build/web/korvane-cli.mjs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/session.txt" <<'UCI'
uci
isready
go depth 3
position startpos
go depth 7
wait
position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5
go depth 6
wait
position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
go depth 5
wait
d
position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1 moves e2e4
go depth 8
wait
show
ucinewgame
go depth 2
position startpos moves e2e5
position fen notafen
position fen 8/8/8/8/8/8/8/8 w - - 0 1
position
isready
quit
UCI
printf 'isready\nposition startpos\ngo depth 4\nwait\n\xff\xfe\nisready\n' >"$work/bad-utf8.txt"
printf 'position startpos moves d2d4\ngo depth 6\nwait\n' >"$work/short.txt"

passed=0 failed=0
# check NAME INPUT [ENV=VALUE ...] -- ARGS...: one case, both engines.
check() {
    local name=$1 input=$2
    shift 2
    local env=()
    while [[ $1 != -- ]]; do
        env+=("$1")
        shift
    done
    shift
    local status
    for side in native wasm; do
        local command=("$native")
        [[ $side == wasm ]] && command=(node "$cli")
        status=0
        env "${env[@]}" "${command[@]}" "$@" <"$input" >"$work/$side.out" 2>"$work/$side.err" || status=$?
        echo "exit status $status" >>"$work/$side.err"
    done
    if cmp -s "$work/native.out" "$work/wasm.out" && cmp -s "$work/native.err" "$work/wasm.err"; then
        passed=$((passed + 1))
        echo "same: $name ($(wc -l <"$work/native.out") lines)"
    else
        failed=$((failed + 1))
        echo "DIFFERENT: $name"
        diff "$work/native.out" "$work/wasm.out" | head -20 || true
        diff "$work/native.err" "$work/wasm.err" | head -20 || true
    fi
}

start_fen='rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
kiwipete='r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'
check "UCI session of fixed-depth searches" "$work/session.txt" -- 
check "UCI session, KORVANE_THREADS=3" "$work/short.txt" KORVANE_THREADS=3 --
check "input that is not valid UTF-8" "$work/bad-utf8.txt" --
check "perft 5" /dev/null -- perft 5
check "perft 4 of a FEN after a move" /dev/null -- perft 4 "$kiwipete" e1g1
check "perft 3 with KORVANE_THREADS=4" /dev/null KORVANE_THREADS=4 -- perft 3 "$kiwipete"
check "perft 4 with KORVANE_THREADS=256" /dev/null KORVANE_THREADS=256 -- perft 4 "$kiwipete"
check "perft with KORVANE_THREADS out of range" /dev/null KORVANE_THREADS=257 -- perft 2
check "perft with an illegal move" /dev/null -- perft 3 "$start_fen" e2e5
check "perft depth 0" /dev/null -- perft 0
check "an unknown mode word" /dev/null -- Bench

echo
echo "wasm: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
