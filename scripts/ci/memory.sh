#!/usr/bin/env bash
# The engine within the memory it is given (called by .ci/run; runs on its own
# too): bash scripts/ci/memory.sh
#
#  1. Address-space limits (ulimit -v), against the same input without one:
#     - 100 MiB: the handshake and a short search;
#     - 300 MiB: the handshake, a 2 s search, "ucinewgame", a depth-5 search;
#     - 1.2 GiB: 20 searches to a fixed depth with "ucinewgame" between
#       them (the table's 800 MB block cannot be had twice: "ucinewgame"
#       empties the one it holds in place);
#     - 12 to 28 MiB, in both modes: too little at times for the stack of a
#       search or timer thread. Every "go" is answered all the same: by
#       "bestmove", or in the default mode by the error line of the thread
#       that could not start (the front-end mode reports it and still
#       answers "bestmove"), and "ucinewgame" after a search keeps the
#       engine going;
#     - perft 5 under 100 MiB with 64 threads asked for (those that cannot
#       be started leave their share to the others) and with the default.
#     Each must end with status 0 and nothing on standard error, and where
#     the output is deterministic (fixed depths, perft) it must be byte for
#     byte the output without a limit.
#  2. A memory cgroup limit as the engine sees it: in a private mount
#     namespace (unshare -m, as root), a small tmpfs over /sys/fs/cgroup holds
#     a limit file of 256 MiB at the path /proc/self/cgroup names, so the
#     machine's own cgroups are neither used nor changed. There the probe
#     (korvane_memory_probe) must read that limit and pick the cap for it,
#     and the engine, after 60 s of "go infinite" from a middlegame and
#     "stop", must answer "bestmove" with a peak resident memory (VmHWM)
#     within 256 MiB and an address space (VmPeak) far below the 800 MB
#     block of an unlimited cap. Where unshare is refused the step says so
#     and fails.
#
# About 80 s. The engine is build/release/korvane (make build), or
# KORVANE=path; the probe is beside it (KORVANE_MEMORY_PROBE=path).
#
# Also: scripts/ci/memory.sh under-cgroup-limit BYTES COMMAND [ARGS...] runs
# COMMAND (as its own process id, through exec) where the memory cgroup
# limit reads as BYTES in the same way (scripts/long_games.py --cgroup-limit).
set -euo pipefail

cd "$(dirname "$0")/../.."
here=$(pwd)

ci_name=memory
source scripts/ci/packages.sh

# The directory of this process's memory cgroup under the mounts of
# /proc/self/mountinfo, and the name of its limit file, as "DIR FILE": the
# v1 hierarchy with the memory controller where there is one, else v2.
cgroup_limit_file() {
    local line path="" file="" type="" want_option=""
    while IFS= read -r line; do
        local controllers=${line#*:}
        controllers=${controllers%%:*}
        if [[ ,$controllers, == *,memory,* ]]; then
            path=${line#*:*:}
            file=memory.limit_in_bytes type=cgroup want_option=memory
            break
        fi
    done </proc/self/cgroup
    if [[ -z $file ]]; then
        line=$(grep '^0::' /proc/self/cgroup || true)
        [[ -n $line ]] || return 1
        path=${line#0::}
        file=memory.max type=cgroup2
    fi
    local root mount_point
    # "id parent major:minor root mount-point options ... - type source super-options"
    read -r root mount_point < <(awk -v type="$type" -v option="$want_option" '{
            for (i = 1; i <= NF && $i != "-"; i++) {}
            if (i > NF || $(i + 1) != type) next
            if (option != "" && ("," $(i + 3) ",") !~ ("," option ",")) next
            print $4, $5; exit
        }' /proc/self/mountinfo)
    [[ -n ${mount_point:-} ]] || return 1
    local relative=$path
    if [[ $root != / ]]; then
        if [[ $path == "$root" || $path == "$root"/* ]]; then relative=${path#"$root"}; else relative=""; fi
    fi
    echo "${mount_point}${relative%/} $file"
}

# Runs "$@" (by exec) in a private mount namespace where /sys/fs/cgroup is a
# small tmpfs holding a memory limit of $1 bytes for this process's cgroup
# (and "no limit" at the hierarchy's root, as on a real machine).
under_cgroup_limit() {
    local bytes=$1
    shift
    local found
    found=$(cgroup_limit_file) || die "no memory cgroup hierarchy in /proc/self/cgroup and /proc/self/mountinfo"
    local dir=${found% *} file=${found##* }
    [[ $dir == /sys/fs/cgroup || $dir == /sys/fs/cgroup/* ]] ||
        die "the memory cgroup lies at $dir, not under /sys/fs/cgroup, where the tmpfs goes"
    local setup='set -e
        mount -t tmpfs -o size=1m,mode=755 korvane-memory-check /sys/fs/cgroup
        mkdir -p "$KORVANE_LIMIT_DIR"
        echo "$KORVANE_LIMIT_BYTES" >"$KORVANE_LIMIT_DIR/$KORVANE_LIMIT_FILE"
        unset KORVANE_LIMIT_DIR KORVANE_LIMIT_FILE KORVANE_LIMIT_BYTES
        exec "$@"'
    if ! unshare -m true 2>/dev/null; then
        die "unshare -m is refused here (it needs root, or CAP_SYS_ADMIN): the cgroup limit cannot be set up"
    fi
    KORVANE_LIMIT_DIR=$dir KORVANE_LIMIT_FILE=$file KORVANE_LIMIT_BYTES=$bytes \
        exec unshare -m --propagation private bash -c "$setup" bash "$@"
}

if [[ ${1:-} == under-cgroup-limit ]]; then
    shift
    [[ $# -ge 2 && $1 =~ ^[0-9]+$ ]] || die "usage: scripts/ci/memory.sh under-cgroup-limit BYTES COMMAND [ARGS...]"
    under_cgroup_limit "$@"
fi

engine=$(realpath "${KORVANE:-build/release/korvane}")
probe=$(realpath "${KORVANE_MEMORY_PROBE:-$(dirname "$engine")/korvane_memory_probe}")
[[ -x $engine ]] || die "no engine at $engine (make build, or KORVANE=path)"
[[ -x $probe ]] || die "no memory probe at $probe (make build, or KORVANE_MEMORY_PROBE=path)"
start=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MIB=1024 # ulimit -v counts KiB
MIDDLEGAME="r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"
KIWIPETE="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

# Runs the engine (with arguments "$@") on the input file $input under an
# address-space limit of $kib KiB; its output in $work/$name.out and .err,
# its status in $status.
run_limited() {
    local name=$1 kib=$2 input=$3
    shift 3
    status=0
    (
        [[ $kib == none ]] || ulimit -v "$kib"
        exec "$engine" "$@"
    ) <"$input" >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

# The run $1 must have ended well: status 0, nothing on standard error.
expect_clean() {
    local name=$1
    [[ $status -eq 0 ]] || die "$name: status $status; standard error: $(head -c 500 "$work/$name.err")"
    [[ ! -s $work/$name.err ]] || die "$name: standard error: $(head -c 500 "$work/$name.err")"
}

# The lines of $2 from the line "$1" on (the deterministic part of a session).
from_line() { sed -n "/^$1\$/,\$p" "$2"; }

say "1. address-space limits (ulimit -v)"

printf 'uci\nisready\nposition startpos\ngo movetime 300\nwait\nquit\n' >"$work/tiny.in"
run_limited tiny-100 $((100 * MIB)) "$work/tiny.in"
expect_clean tiny-100
[[ $(grep -c '^uciok$' "$work/tiny-100.out") -eq 1 && $(grep -c '^bestmove ' "$work/tiny-100.out") -eq 1 ]] ||
    die "100 MiB: no uciok or no bestmove: $(head -c 500 "$work/tiny-100.out")"
say "  100 MiB: handshake and a search: ok"

{
    printf 'uci\nisready\nposition fen %s\ngo movetime 2000\nwait\nucinewgame\nisready\n' "$MIDDLEGAME"
    printf 'position startpos moves e2e4 e7e5\ngo depth 5\nwait\nquit\n'
} >"$work/session.in"
run_limited session-300 $((300 * MIB)) "$work/session.in"
expect_clean session-300
run_limited session-free none "$work/session.in"
expect_clean session-free
[[ $(grep -c '^bestmove ' "$work/session-300.out") -eq 2 && $(grep -c '^readyok$' "$work/session-300.out") -eq 2 ]] ||
    die "300 MiB: not two bestmove and two readyok lines: $(head -c 800 "$work/session-300.out")"
# After "ucinewgame" the table is empty again: the depth-5 search prints
# what it prints without a limit.
cmp -s <(sed '1,/^readyok$/d' "$work/session-300.out" | sed '1,/^readyok$/d') \
    <(sed '1,/^readyok$/d' "$work/session-free.out" | sed '1,/^readyok$/d') ||
    die "300 MiB: the depth-5 search after ucinewgame differs from the one without a limit"
say "  300 MiB: handshake, 2 s search, ucinewgame, depth-5 search: ok, as without a limit"

: >"$work/games.in"
echo uci >>"$work/games.in"
for i in $(seq 1 20); do
    case $((i % 4)) in
        0) position="startpos" depth=6 ;;
        1) position="fen $MIDDLEGAME" depth=5 ;;
        2) position="fen $KIWIPETE" depth=4 ;;
        3) position="startpos moves d2d4 g8f6 c2c4 e7e6" depth=5 ;;
    esac
    printf 'ucinewgame\nposition %s\ngo depth %d\nwait\n' "$position" "$depth" >>"$work/games.in"
done
echo quit >>"$work/games.in"
run_limited games-1200 $((1229 * MIB)) "$work/games.in"
expect_clean games-1200
run_limited games-free none "$work/games.in"
expect_clean games-free
[[ $(grep -c '^bestmove ' "$work/games-1200.out") -eq 20 ]] || die "1.2 GiB: not 20 bestmove lines"
cmp -s "$work/games-1200.out" "$work/games-free.out" || die "1.2 GiB: the 20 searches differ from those without a limit"
say "  1.2 GiB: 20 searches with ucinewgame between: ok, as without a limit"

printf 'uci\nposition startpos\ngo movetime 200\nwait\nposition startpos\ngo depth 3\nwait\nucinewgame\nisready\n' \
    >"$work/small.in"
printf 'position startpos\ngo depth 2\nwait\nisready\nquit\n' >>"$work/small.in"
for mib in 12 16 20 24 28; do
    for mode in default gui; do
        name=small-$mib-$mode
        words=()
        [[ $mode == default ]] || words=(gui)
        run_limited "$name" $((mib * MIB)) "$work/small.in" "${words[@]}"
        expect_clean "$name"
        answers=$(grep -c -e '^bestmove ' -e '^error: could not start the \(search\|timer\) thread: ' "$work/$name.out" || true)
        [[ $mode == default ]] || answers=$(grep -c '^bestmove ' "$work/$name.out" || true)
        [[ $answers -eq 3 && $(grep -c '^readyok$' "$work/$name.out") -eq 2 ]] ||
            die "$mib MiB ($mode mode): not three go answered and two readyok: $(grep -v '^info \(depth\|score\|nodes\|pv\) ' "$work/$name.out" | head -c 800)"
    done
done
say "  12 to 28 MiB, both modes: every go answered, ucinewgame after a search: ok"

: >"$work/empty.in"
KORVANE_THREADS=1 run_limited perft-free none "$work/empty.in" perft 5
expect_clean perft-free
for threads in 64 default; do
    if [[ $threads == default ]]; then
        run_limited perft-100 $((100 * MIB)) "$work/empty.in" perft 5
    else
        KORVANE_THREADS=$threads run_limited perft-100 $((100 * MIB)) "$work/empty.in" perft 5
    fi
    expect_clean perft-100
    cmp -s "$work/perft-100.out" "$work/perft-free.out" ||
        die "perft 5 under 100 MiB ($threads threads asked for) differs from perft 5 without a limit"
done
say "  perft 5 under 100 MiB (64 threads asked for, and the default): ok, the same counts"

say "2. a memory cgroup limit of 256 MiB, in a private mount namespace"
LIMIT=$((256 << 20))
if ! unshare -m true 2>/dev/null; then
    die "unshare -m is refused here (it needs root, or CAP_SYS_ADMIN): the cgroup limit cannot be set up"
fi
"$here/scripts/ci/memory.sh" under-cgroup-limit "$LIMIT" "$probe" >"$work/probe.out" 2>"$work/probe.err" ||
    die "the probe failed: $(cat "$work/probe.err")"
sed 's/^/    /' "$work/probe.out"
read_probe() { awk -v key="$1" '$1 == key { print $2 }' "$work/probe.out"; }
[[ $(read_probe cgroup) == "$LIMIT" ]] || die "the probe read the cgroup limit as $(read_probe cgroup), not $LIMIT"
physical=$(read_probe physical)
expected=$((LIMIT / 2 / 20))
if [[ $physical -gt 0 && $((physical / 2 / 20)) -lt $expected ]]; then expected=$((physical / 2 / 20)); fi
[[ $expected -le 40000000 ]] || expected=40000000
[[ $(read_probe address_space) == none ]] || say "  (an address-space limit applies too: $(read_probe address_space))"
cap=$(read_probe cap)
if [[ $(read_probe address_space) == none ]]; then
    [[ $cap -eq $expected ]] || die "the cap is $cap entries, not $expected (half of 256 MiB at 20 bytes an entry)"
fi
say "  the probe reads the limit $LIMIT and picks a cap of $cap entries"

# The engine under the same limit: 60 s of "go infinite", then "stop".
coproc ENGINE { exec "$here/scripts/ci/memory.sh" under-cgroup-limit "$LIMIT" "$engine" 2>"$work/cgroup.err"; }
pid=$ENGINE_PID
to_engine=${ENGINE[1]}
from_engine=${ENGINE[0]}
# Waits up to $2 seconds for a line starting with $1; the line in $reply.
expect_line() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        IFS= read -r -t $((deadline - SECONDS + 1)) reply <&"$from_engine" || break
        [[ $reply == "$1"* ]] && return 0
    done
    die "cgroup run: no \"$1\" line within $2 s (standard error: $(head -c 500 "$work/cgroup.err"))"
}
echo uci >&"$to_engine"
expect_line uciok 30
printf 'position fen %s\ngo infinite\n' "$MIDDLEGAME" >&"$to_engine"
sleep 60
echo stop >&"$to_engine"
expect_line "bestmove " 30
best=$reply
echo isready >&"$to_engine"
expect_line readyok 30
status_text=$(cat "/proc/$pid/status")
echo quit >&"$to_engine"
wait "$pid" || die "cgroup run: the engine ended with status $?"
[[ ! -s $work/cgroup.err ]] || die "cgroup run: standard error: $(head -c 500 "$work/cgroup.err")"
hwm=$(awk '/^VmHWM:/ { print $2 }' <<<"$status_text")
peak=$(awk '/^VmPeak:/ { print $2 }' <<<"$status_text")
say "  60 s of go infinite, then stop: $best; VmHWM $hwm kB, VmPeak $peak kB"
[[ $hwm -le $((256 * 1024)) ]] || die "the peak resident memory $hwm kB is beyond 256 MiB"
# The 800 MB block of an unlimited cap would make the address space larger
# than this alone.
[[ $peak -lt $((640 * 1024)) ]] || die "the engine's address space reached $peak kB: its table was not capped"

say "passed in $((SECONDS - start)) s"
