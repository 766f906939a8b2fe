#!/usr/bin/env bash
# A desktop GUI in continuous integration (called by .ci/run; runs on its own
# too): bash scripts/ci/xboard.sh
#
# xboard, the X11 chess GUI, runs Korvane in its front-end mode ("korvane
# gui") through polyglot (its UCI adapter, xboard's -fUCI) against Fairy-Max
# (an engine of xboard's own protocol) under a virtual X server (Xvfb), with
# thinking output on (-showThinking: xboard sends "post", and polyglot turns
# each UCI progress line into an xboard thinking line) and pondering on
# (-ponderNextMove: Korvane thinks on its expected reply during the
# opponent's time, through its Ponder option, "go ... ponder" and
# "ponderhit"): a match of two
# games, one with each colour, at 10 s + 0.1 s a move, draws adjudicated
# after 80 moves
# (-adjudicateDrawMoves 80; Korvane refuses a game longer than 399 plies) and
# on insufficient material (-materialDraws true). It passes when
#
#  - the saved PGN holds two games, each with a result;
#  - Korvane lost neither on time nor by a forfeit (an illegal move, a crash,
#    a stalled connection);
#  - xboard's debug file shows no "Illegal move", "error" or forfeit on
#    Korvane's side (the lines xboard exchanged with it);
#  - it shows Korvane's thinking lines, polyglot's "depth score time
#    nodes seldepth speed tbhits <tab> line", with a speed and a line of
#    moves: UCI progress records that carried depth, score, nps and pv;
#  - and Korvane pondered: what polyglot sent it holds "setoption name
#    Ponder value true", pondering searches and "ponderhit", and its
#    answers name expected replies ("bestmove X ponder Y").
#
# About a minute. Installs what is missing (xboard, polyglot, fairymax, xvfb,
# xauth; as root, with apt-get). The engine is build/release/korvane (make
# build), or KORVANE=path. KEEP_XBOARD_WORK=1 keeps the PGN, the debug file and
# xboard's output (their folder is printed).
set -euo pipefail

cd "$(dirname "$0")/../.."
# Debian installs the games and their tools in /usr/games.
export PATH=$PATH:/usr/games
engine=$(realpath "${KORVANE:-build/release/korvane}")
start=$SECONDS

ci_name=xboard
source scripts/ci/packages.sh
want_command xboard xboard
want_command polyglot polyglot
want_command fairymax fairymax
want_command xvfb-run xvfb
want_command xauth xauth
install_missing xboard
[[ -x $engine ]] || die "no engine at $engine (make build)"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-xboard.XXXXXX")
cleanup() {
    local status=$?
    if [[ ${KEEP_XBOARD_WORK:-0} == 1 || $status -ne 0 ]]; then
        say "the PGN, xboard's debug file and its output are in $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
pgn=$work/games.pgn
debug=$work/xboard.debug

# xboard reads and writes its settings in the home folder: a scratch one, so
# a user's settings neither change the run nor are changed by it. Sounds
# are played by a program that does nothing ("true"), and xboard's own
# output (sound and X warnings included) goes to a file.
say "Korvane ($engine gui) against Fairy-Max, 2 games at 10 s + 0.1 s, thinking shown"
status=0
# Korvane runs behind a recorder of what polyglot sent it and what it
# answered, to show its pondering.
printf '#!/bin/sh\ntee -a %q | %q gui | tee -a %q\n' "$work/to-korvane.txt" "$engine" "$work/from-korvane.txt" \
    >"$work/korvane-recorded"
chmod +x "$work/korvane-recorded"
HOME=$work timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" xboard \
    -fcp "$work/korvane-recorded" -fd "$work" -fUCI -showThinking true \
    -scp fairymax -sd "$work" \
    -matchGames 2 -tc 0:10 -inc 0.1 \
    -adjudicateDrawMoves 80 -materialDraws true \
    -autoCallFlag true -ponderNextMove true \
    -saveGameFile "$pgn" -debug -nameOfDebugFile "$debug" \
    -popupExitMessage false -popupMoveErrors false \
    -soundProgram true -ringBellAfterMoves false \
    -settingsFile "$work/xboardrc" -saveSettingsFile "$work/xboardrc" -saveSettingsOnExit false \
    >"$work/xboard.out" 2>&1 </dev/null || status=$?
say "xboard ended with status $status after $((SECONDS - start)) s"
if [[ $status -eq 124 ]]; then
    die "the match did not end within 600 s"
fi
[[ -s $pgn ]] || {
    tail -20 "$work/xboard.out" >&2
    die "xboard saved no games to $pgn"
}

# The games: colours, result and xboard's reason for it (the comment before
# the result at the end of the move text).
games=$(awk '
    /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
    /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
    /^\[/ { next }
    { text = text " " $0 }
    /(1-0|0-1|1\/2-1\/2|\*)[[:space:]]*$/ && white != "" {
        reason = ""
        if (match(text, /\{[^}]*\}[[:space:]]*(1-0|0-1|1\/2-1\/2|\*)[[:space:]]*$/))
            reason = substr(text, RSTART + 1, RLENGTH)
        sub(/\}.*/, "", reason)
        print white "\t" black "\t" result "\t" reason
        white = ""; black = ""; result = ""; text = ""
    }
' "$pgn")
say "games:"
sed 's/^/  /; s/\t/ | /g' <<<"$games"
[[ $(grep -c . <<<"$games") == 2 ]] || die "$pgn holds $(grep -c . <<<"$games") games, not 2"
while IFS=$'\t' read -r white black result reason; do
    case $result in
    1-0 | 0-1 | 1/2-1/2) ;;
    *) die "a game without a result ($result): $white - $black {$reason}" ;;
    esac
    korvane_lost=false
    if [[ $white == Korvane* && $result == 0-1 ]] || [[ $black == Korvane* && $result == 1-0 ]]; then
        korvane_lost=true
    fi
    [[ $white == Korvane* || $black == Korvane* ]] || die "a game without Korvane: $white - $black"
    if $korvane_lost && grep -qiE 'time|flag|forfeit|illegal|stall|crash|disconnect|exit|termin' <<<"$reason"; then
        die "Korvane lost on time or by a forfeit: $white - $black $result {$reason}"
    fi
done <<<"$games"

# Korvane's side of the debug file: the lines xboard exchanged with the
# first engine (polyglot running Korvane), and xboard's messages about it.
[[ -s $debug ]] || die "xboard wrote no debug file"
if grep -E '(^|[^a-z])first ?:' "$debug" | grep -iE 'illegal move|error|forfeit' >"$work/korvane-problems.txt"; then
    head -20 "$work/korvane-problems.txt" >&2
    die "xboard's debug file shows problems on Korvane's side"
fi
moves=$(grep -cE '(^|[^a-z])first ?: *move ' "$debug" || true)
((moves > 0)) || die "the debug file shows no move from Korvane"
# Korvane's thinking lines as polyglot wrote them for xboard: depth, signed
# score, time, nodes, selective depth, speed and table-base hits, then a tab
# and the line. polyglot keeps the last depth and score it read, so the
# engine's default four lines per iteration give such lines too; the speed
# column is filled only from a UCI "nps" field, which only the front-end
# mode's one-line records carry.
thinking_lines=$(awk -F'\t' '
    match($1, /(^|[^a-z])first ?: *[0-9]+ [-+]?[0-9]+ [0-9]+ [0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ *$/) && $2 ~ /[A-Za-z]/ {
        n = split(substr($1, RSTART), f, / +/)
        if (f[n - 1] > 0) print
    }' "$debug")
thinking=$(grep -c . <<<"$thinking_lines" || true)
if ((thinking == 0)); then
    grep -E '(^|[^a-z])first ?: *[0-9]' "$debug" | head -5 >&2 || true
    die "the debug file shows no thinking line from Korvane with depth, score, speed and line"
fi
say "thinking, e.g.: $(sed -n "$(((thinking + 1) / 2))p" <<<"$thinking_lines")"

# Pondering (xboard's -ponderNextMove, "hard"): polyglot turns Korvane's
# Ponder option on, Korvane names its expected reply ("bestmove X ponder
# Y"), and polyglot lets it think on that reply ("go ... ponder") until the
# opponent's move: "ponderhit" when it was the expected one, "stop" when not.
sent=$work/to-korvane.txt
answered=$work/from-korvane.txt
grep -qx 'setoption name Ponder value true' "$sent" || die "polyglot did not turn Korvane's Ponder option on"
ponder_starts=$(grep -cE '^go( .*)? ponder( |$)' "$sent" || true)
ponder_hits=$(grep -cx 'ponderhit' "$sent" || true)
ponder_replies=$(grep -cE '^bestmove [a-h][1-8][a-h][1-8][qrbn]? ponder [a-h][1-8][a-h][1-8][qrbn]?$' "$answered" || true)
((ponder_starts > 0 && ponder_replies > 0)) ||
    die "no pondering: $ponder_starts 'go ponder' sent, $ponder_replies 'bestmove ... ponder' answered"
((ponder_hits > 0)) || die "no 'ponderhit' in $ponder_starts pondering searches"
say "pondering: $ponder_replies expected replies named, $ponder_starts pondering searches, $ponder_hits ponderhits"
say "OK: two games with results, no loss on time or forfeit, $moves moves and $thinking thinking lines from Korvane," \
    "pondering, and no errors on its side ($((SECONDS - start)) s)"
