#!/usr/bin/env bash
# The web page's checks, run from the repository root by .ci/run (or by hand):
#
#  1. installs what is missing (as root, with apt-get): node and npm, emscripten for the engine,
#     chromium for the browser test, a font for its screenshots; then the pinned npm packages of
#     the page and of the scripts (npm ci in web/ and scripts/)
#  2. make web: the WebAssembly engine and the bundled page in build/web/
#  3. the page's tests with node's test runner: the local server (types, isolation headers, no
#     path out of its folder, the plain-host mode), the engine client reading the engine's
#     front-end mode, the review's judgement and summary, games in PGN and the clocks, the page's
#     state changes under node and its modules' imports (no circle), and the page in headless
#     chromium against the wasm engine
#     (play, analysis, moving through a game, review, a clock game, mate scores, phone widths, a
#     plain host and offline use, the rules of play: loaded positions, the address, the kept game,
#     only moves and exact mates in analysis, the layout at 1280x800 and 390x844, the import
#     dialog and the help, the review's summary kept and exported); the browser
#     test's screenshots go to build/web-test/; and the review of three famous games with the
#     native engine (or the wasm one under node) against the judge's marks kept in
#     web/test/data/review-games.pgn
#
# CHROMIUM=path names the browser when it is not on PATH as chromium.
set -euo pipefail

cd "$(dirname "$0")/../.."

source scripts/ci/packages.sh
want_command node nodejs
want_command npm npm
want_command emcc emscripten
if [[ -z ${CHROMIUM:-} ]]; then
    command -v chromium >/dev/null || command -v chromium-browser >/dev/null || missing+=(chromium)
fi
want_file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core
install_missing web-page

# scripts/ too: the review's quality test runs scripts/review_quality.mjs, which reads its games with chess.js.
for npm_dir in web scripts; do
    for attempt in 1 2 3; do
        npm ci --prefix "$npm_dir" --no-audit --no-fund --loglevel=error </dev/null && break
        [[ $attempt -lt 3 ]] || { echo "web-page: npm ci in $npm_dir/ failed" >&2; exit 1; }
        sleep 5
    done
done

make web </dev/null

# A missing wasm engine is a failure here: the browser test must meet the real one.
KORVANE_WEB_REAL_ENGINE=1 node --test web/test/*.test.mjs </dev/null
echo "web-page: screenshots: $(ls build/web-test/*.png | tr "\n" " ")"
