#!/usr/bin/env bash
# The WebAssembly engine against the native one: installs emscripten when it
# is missing (apt-get, as root), builds the wasm engine (make wasm), then runs
# the node console build (build/web/korvane-cli.mjs) and the native binary
# (build/release/korvane, built when missing) on the same cases and requires
# byte-identical standard output, standard error and exit status on every
# case of tests/data/cross_build_cases.txt (scripts/ci/compare_engines.sh):
# UCI sessions, perft of every position of the positions file, fixed-depth
# searches, the tool modes, error cases, runs with KORVANE_THREADS set (the
# environment reaches the engine).
#
# Ends with the harness's summary line; exit status 1 when any case differs.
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
# Every case of tests/data/cross_build_cases.txt, the node console build
# against the native binary.
# Two cases a CPU: a start of the engine under node spends much of its time
# waiting for its pool of workers.
scripts/ci/compare_engines.sh --jobs $((2 * JOBS)) --reference "$native" node "$cli"
