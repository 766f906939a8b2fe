#!/usr/bin/env bash
# Builds the libFuzzer targets and runs one of them for a fixed time.
#
#   scripts/fuzz.sh fen 60      # the FEN reader and move checks, 60 seconds
#   scripts/fuzz.sh uci 1800    # the UCI command loop, 30 minutes
#   scripts/fuzz.sh fen 60 -seed=1    # further arguments go to libFuzzer
#
# The build tree is build/fuzz (clang++, -DKORVANE_FUZZ=ON). Each run starts
# from the seed inputs in fuzz/corpus/<target>/ and keeps what it finds in
# build/fuzz/corpus/<target>/; crashing inputs land in
# build/fuzz/artifacts/<target>/. Replay one with
#   build/fuzz/<target>_fuzz build/fuzz/artifacts/<target>/crash-...
set -euo pipefail

usage() {
    echo "usage: $0 fen|uci SECONDS [libFuzzer options...]" >&2
    exit 2
}

[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
case "$target" in
    fen) max_len=4096 ;;
    uci) max_len=8192 ;;
    *) usage ;;
esac
case "$seconds" in
    '' | *[!0-9]*) usage ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
cxx=${CXX:-clang++}

if [ ! -f "$build/build.ninja" ]; then
    CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF \
        -DKORVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target "${target}_fuzz"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
exec "$build/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" "$root/fuzz/corpus/$target"
