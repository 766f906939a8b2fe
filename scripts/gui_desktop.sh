#!/usr/bin/env bash
# Starts a desktop chess program with Korvane in its engine list, for checking
# by hand how the program shows Korvane's analysis and games (not a CI step):
#
#   scripts/gui_desktop.sh chessx|scid|pychess [FILE.pgn]
#
# The program runs with a scratch home folder of its own, so its settings
# and yours do not mix, in which this script writes the program's engine
# list: "Korvane", started with the argument gui (the front-end mode), and
# "Stockfish" (Debian's, when installed) for comparison. FILE.pgn, if given,
# is opened at the start (a game with a [FEN] tag gives a position to
# analyse). The Debian packages chessx, scid and pychess put the programs in
# /usr/games.
#
# Without a DISPLAY the program runs on a virtual screen (Xvfb, 1600x1000);
# the script prints its number, and `DISPLAY=:N import -window root shot.png`
# (imagemagick) takes a screenshot of it. The script waits for the program to
# end (or for Ctrl-C), then removes the scratch folder.
#
# Environment: KORVANE (the engine; build/release/korvane), LOG=folder (each
# Korvane process writes what it reads to folder/korvane-PID.in and what it
# prints to folder/korvane-PID.out), KEEP=1 keeps the scratch folder.
set -euo pipefail

cd "$(dirname "$0")/.."
program=${1:-}
pgn=${2:-}
case $program in
chessx | scid | pychess) ;;
*)
    echo "usage: scripts/gui_desktop.sh chessx|scid|pychess [FILE.pgn]" >&2
    exit 2
    ;;
esac
binary=/usr/games/$program
[[ -x $binary ]] || {
    echo "gui_desktop: no $binary (apt-get install $program)" >&2
    exit 1
}
engine=$(realpath "${KORVANE:-build/release/korvane}")
[[ -x $engine ]] || {
    echo "gui_desktop: no engine at $engine (make build, or KORVANE=...)" >&2
    exit 1
}
[[ -z $pgn ]] || pgn=$(realpath "$pgn")
stockfish=$(command -v stockfish || echo /usr/games/stockfish)

home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-gui.XXXXXX")
xvfb_pid=""
cleanup() {
    [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
    if [[ ${KEEP:-0} == 1 ]]; then
        echo "gui_desktop: scratch folder kept: $home"
    else
        rm -rf "$home"
    fi
}
trap cleanup EXIT

# The command the program starts: the engine itself, or with LOG a small
# script that records both directions of the protocol. The argument gui is
# given by the program's own arguments field, as a user would give it.
command=$engine
if [[ -n ${LOG:-} ]]; then
    mkdir -p "$LOG"
    log=$(realpath "$LOG")
    command=$home/korvane-logged
    cat >"$command" <<EOF
#!/usr/bin/env bash
tee -a "$log/korvane-\$\$.in" | "$engine" "\$@" | tee -a "$log/korvane-\$\$.out"
EOF
    chmod +x "$command"
fi

case $program in
chessx)
    # QSettings of ChessX: the group Engines, one numbered entry each;
    # Options is the arguments field.
    mkdir -p "$home/.config/chessx"
    {
        echo "[Engines]"
        printf '0\\Name=Korvane\n0\\Command=%s\n0\\Options=gui\n0\\Directory=%s\n0\\Protocol=UCI\n' "$command" "$home"
        [[ ! -x $stockfish ]] ||
            printf '1\\Name=Stockfish\n1\\Command=%s\n1\\Directory=%s\n1\\Protocol=UCI\n' "$stockfish" "$home"
    } >"$home/.config/chessx/chessx.ini"
    ;;
scid)
    # Scid's engine list (a Tcl file): the first engine is the one its
    # analysis window starts; Args is the arguments field.
    mkdir -p "$home/.scid4.7/config"
    entry() { printf 'engine {\n  Name %s\n  Cmd  {%s}\n  Args {%s}\n  Dir  {%s}\n  UCI 1\n}\n\n' "$1" "$2" "$3" "$home"; }
    {
        entry Korvane "$command" gui
        [[ ! -x $stockfish ]] || entry Stockfish "$stockfish" ""
    } >"$home/.scid4.7/config/engines.dat"
    ;;
pychess)
    # PyChess's engines.json (args is the arguments field); recheck makes it
    # ask each engine for its name and options at the start. Its analyser
    # (Preferences, Engines; Hint mode shows it) is Korvane.
    mkdir -p "$home/.config/pychess"
    python3 - "$home" "$command" "$stockfish" <<'EOF'
import hashlib, json, os, sys
home, command, stockfish = sys.argv[1:]
def entry(name, path, args):
    return {"name": name, "command": path, "args": args, "protocol": "uci", "analyze": True,
            "recheck": True, "md5": hashlib.md5(open(path, "rb").read()).hexdigest(),
            "country": "unknown", "comment": "", "level": 20, "workingDirectory": home}
engines = [entry("Korvane", command, ["gui"])]
if os.access(stockfish, os.X_OK):
    engines.append(entry("Stockfish", stockfish, []))
json.dump(engines, open(os.path.join(home, ".config/pychess/engines.json"), "w"), indent=1)
with open(os.path.join(home, ".config/pychess/config"), "w") as config:
    config.write("[General]\nanalyzer_check = True\nhint_mode = True\nana_combobox = %s\n" % engines[0]["md5"])
EOF
    ;;
esac

if [[ -z ${DISPLAY:-} ]]; then
    command -v Xvfb >/dev/null || {
        echo "gui_desktop: no DISPLAY and no Xvfb (apt-get install xvfb)" >&2
        exit 1
    }
    for ((n = 90; n < 200; n++)); do
        [[ -e /tmp/.X$n-lock ]] || break
    done
    Xvfb ":$n" -screen 0 1600x1000x24 >"$home/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$n
    sleep 1
    echo "gui_desktop: $program on the virtual screen :$n (screenshot: DISPLAY=:$n import -window root shot.png)"
fi
echo "gui_desktop: engine list written for $program in $home; Korvane is $engine with the argument gui"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$binary" ${pgn:+"$pgn"} || true
