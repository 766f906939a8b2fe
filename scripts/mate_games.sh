#!/usr/bin/env bash
# Plays the front-end mode ("korvane gui") against Debian's stockfish from
# bare-king endings, a king and a queen or a rook against a king, three
# starting positions each, at 1 s a move, with the match runner
# (scripts/match.mjs, doc/match.md). Korvane plays the strong side and must
# mate in every game, before the fifty-move rule or a repetition ends it:
# the mate distances it reports are the true ones, so it plays them out.
# Not a CI step: the games take a few minutes.
#
#   scripts/mate_games.sh [--concurrency N] [--pgn FILE] [other match options]
#
# Environment: KORVANE (the engine; build/release/korvane). Exit status 0
# when korvane won every game, 1 otherwise (the runner's summary says why).
set -euo pipefail

cd "$(dirname "$0")/.."
engine=${KORVANE:-build/release/korvane}
positions=(
    "8/8/8/3k4/8/8/8/2Q1K3 w - - 0 1"
    "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"
    "8/8/8/4k3/8/8/8/1Q2K3 w - - 0 1"
    "8/8/3k4/8/8/8/8/4K2R w - - 0 1"
    "8/8/5k2/8/8/8/8/K6Q w - - 0 1"
    "R7/8/8/4k3/8/8/8/7K w - - 0 1"
)
args=(--engine "$engine gui" --movetime 1000 --games ${#positions[@]} --concurrency 3 --pgn mate-games.pgn)
for fen in "${positions[@]}"; do args+=(--fen "$fen"); done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
node scripts/match.mjs "${args[@]}" "$@" | tee "$log"
# "Score of A vs B: W - L - D  [score] N": every game a win.
if grep -Eq "^Score of .*: ${#positions[@]} - 0 - 0 " "$log"; then
    echo "mate_games: korvane mated in all ${#positions[@]} games"
else
    echo "mate_games: korvane did not mate in every game" >&2
    exit 1
fi
