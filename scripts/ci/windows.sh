#!/usr/bin/env bash
# Windows build under wine: cross-builds korvane.exe and checks that under
# wine it behaves byte for byte like the Linux build of the same sources.
# Called by .ci/run; by hand: bash scripts/ci/windows.sh (or make windows-test).
#
#  1. installs what is missing (apt-get, as root): the MinGW-w64 C++ compiler with POSIX threads
#     (g++-mingw-w64-x86-64-posix, not the mingw-w64 meta-package), wine, cmake and ninja
#  2. make windows-package: build/windows/korvane.exe and korvane-<version>-windows-x86_64.zip;
#     the Linux reference is build/release/korvane (built here when missing)
#  3. the .exe imports only Windows system DLLs, and the archive holds what it should
#  4. in a throwaway wine prefix (WINEDEBUG=-all, no display, one persistent wineserver), Linux
#     and wine side by side, with standard output, standard error and exit status compared:
#     - a UCI session of fixed-depth searches, boards and error lines (tests/windows/uci_session.txt),
#       with LF line ends, and again with CRLF line ends and no line end after the last line
#     - perft 4 on Kiwipete and perft 5 from the start position, each with the default thread
#       count and with KORVANE_THREADS=1 and 4; perft after moves (board displays)
#     - error output: input that is not UTF-8, perft errors (KORVANE_THREADS=0 too); a Ctrl-Z byte
#     - the end of input during a search, "quit" during a search: status 0, at once
#     - timed searches: the same "info time" budget lines, and a bestmove
#     - bench, iterbench and auto: they run, end with status 0 and report in the same shape
#     - a console (a pseudo-terminal): the board's chess glyphs come out as UTF-8, and typed
#       non-ASCII text comes in as UTF-8
#  5. ends the wineserver (wineserver -k) and removes the prefix, whatever happened
#
# Any difference fails the run (status 1). The wine part takes about half a minute, most
# of it the creation of the wine prefix.
#
# Environment: BUILD_ROOT (default build) as for make; KEEP_WINE_WORK=1 keeps the
# directory with the outputs of both builds (its path is printed).
set -euo pipefail

cd "$(dirname "$0")/../.."
BUILD_ROOT=${BUILD_ROOT:-build}
export BUILD_ROOT
linux=$BUILD_ROOT/release/korvane
exe=$BUILD_ROOT/windows/korvane.exe
session=tests/windows/uci_session.txt

say() { echo "windows.sh: $*"; }

# ---- 1. tools
source scripts/ci/packages.sh
want_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
want_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
want_command wine wine
# 64-bit programs need Debian's wine64 beside the wine package.
want_file /usr/lib/wine/wine64 wine64
want_command cmake cmake
want_command ninja ninja-build
want_command script bsdutils
install_missing windows.sh
say "$(x86_64-w64-mingw32-g++-posix --version | head -1); $(wine --version 2>/dev/null)"

# ---- 2. builds
make windows-package </dev/null
if [[ ! -x $linux ]]; then
    say "no Linux reference build at $linux: building it"
    make build </dev/null
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_ROOT/windows/CMakeCache.txt")
zip=$BUILD_ROOT/windows/korvane-$version-windows-x86_64.zip

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    say "ok: $1"
}
fail() {
    failed=$((failed + 1))
    say "FAILED: $1" >&2
}

# ---- 3. the .exe's imports and the archive
# The system DLLs the .exe may import: the Win32 API, the C runtime that
# comes with Windows, winmm (timeBeginPeriod). Anything else (libstdc++-6,
# libgcc_s_seh-1, libwinpthread-1) would have to be shipped beside it.
system_dlls='^(kernel32|msvcrt|winmm|advapi32|user32|ntdll|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
say "korvane.exe imports: $(tr '\n' ' ' <<<"$imports")"
foreign=$(tr '[:upper:]' '[:lower:]' <<<"$imports" | grep -Ev "$system_dlls" || true)
if [[ -z $imports ]]; then
    fail "the import list of $exe could not be read"
elif [[ -n $foreign ]]; then
    fail "korvane.exe imports non-system DLLs: $(tr '\n' ' ' <<<"$foreign")"
else
    pass "korvane.exe imports only Windows system DLLs"
fi
# The Windows branches of src/platform/process.cpp and memory.cpp
# are compiled in.
functions=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '{print $NF}')
absent=()
for function in timeBeginPeriod SetConsoleOutputCP SetConsoleCP GetConsoleMode VirtualAlloc VirtualFree GlobalMemoryStatusEx _setmode; do
    grep -qx "$function" <<<"$functions" || absent+=("$function")
done
if ((${#absent[@]} > 0)); then
    fail "korvane.exe does not import ${absent[*]}: a Windows branch of src/platform is missing"
else
    pass "korvane.exe imports timeBeginPeriod, the console, VirtualAlloc and GlobalMemoryStatusEx calls, _setmode"
fi

listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' korvane.exe README.md LICENSE notices/ notices/gcc-runtime.txt \
    notices/mingw-w64-runtime.txt notices/winpthreads.txt | sed "s|^|korvane-$version-windows-x86_64/|" | sort)
# Directory entries may be listed with or without their own line.
if diff <(grep -v '/$' <<<"$listing") <(grep -v '/$' <<<"$expected") >/dev/null; then
    pass "$(basename "$zip") holds korvane.exe, README.md, LICENSE and the notices"
else
    fail "$(basename "$zip") holds other files than expected:"
    diff <(grep -v '/$' <<<"$listing") <(grep -v '/$' <<<"$expected") >&2 || true
fi

# ---- 4. wine
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko (their installers would be offered at prefix creation),
# no menu entries, and no display: everything runs headless.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY KORVANE_THREADS
mkdir -p "$WINEPREFIX"

cleanup() {
    local status=$?
    # The persistent wineserver and the wine services it keeps (services.exe,
    # explorer.exe, ...) end here, so no wine process outlives the run.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [[ ${KEEP_WINE_WORK:-0} == 1 ]]; then
        rm -rf "$WINEPREFIX"
        say "outputs kept in $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT

# One server for all runs: started persistent before anything else, it
# spares each wine start its own server and services (~0.1 s a run instead
# of ~1 s).
wineserver -p
started=$SECONDS
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
    say "creating the wine prefix failed:" >&2
    tail -20 "$work/wineboot.log" >&2
    exit 1
fi
say "wine prefix created in $((SECONDS - started)) s"

windows_exe=$(realpath "$exe")
linux_exe=$(realpath "$linux")
wine_part=$SECONDS

# run NAME SIDE INPUT [ARG...]: one run of the Linux (SIDE linux) or the
# Windows build (SIDE windows) with INPUT as standard input, writing
# $work/NAME.SIDE.{out,err,status}.
run() {
    local name=$1 side=$2 input=$3
    shift 3
    local base=$work/$name.$side
    local status=0
    if [[ $side == linux ]]; then
        timeout 120 "$linux_exe" "$@" <"$input" >"$base.out" 2>"$base.err" || status=$?
    else
        timeout 120 wine "$windows_exe" "$@" <"$input" >"$base.out" 2>"$base.err" || status=$?
    fi
    echo "$status" >"$base.status"
}

# same NAME: both runs of NAME gave the same output, errors and status.
same() {
    local name=$1 what
    local -A label=([status]="exit status" [out]="standard output" [err]="standard error")
    for what in status out err; do
        if ! cmp -s "$work/$name.linux.$what" "$work/$name.windows.$what"; then
            fail "$name: the ${label[$what]} differs (Linux ---, Windows +++)"
            diff -u "$work/$name.linux.$what" "$work/$name.windows.$what" | head -40 >&2 || true
            return
        fi
    done
    pass "$name: the same ($(wc -l <"$work/$name.linux.out") lines, status $(cat "$work/$name.linux.status"))"
}

# compare NAME INPUT [ARG...]: both builds with the same input and arguments.
compare() {
    local name=$1 input=$2
    shift 2
    run "$name" linux "$input" "$@"
    run "$name" windows "$input" "$@"
    same "$name"
}

empty=$work/empty.txt
: >"$empty"

# The UCI session: LF, then CRLF with no line end after its last line. The
# CRLF session must give the Linux build's output of the LF session.
compare uci-session "$session"
sed 's/$/\r/' "$session" | head -c -1 >"$work/session-crlf.txt"
run uci-session-crlf windows "$work/session-crlf.txt"
cp "$work/uci-session.linux.out" "$work/uci-session-crlf.linux.out"
cp "$work/uci-session.linux.err" "$work/uci-session-crlf.linux.err"
cp "$work/uci-session.linux.status" "$work/uci-session-crlf.linux.status"
same uci-session-crlf
# Without "quit": the session ends with the input's last line, no line end.
grep -v '^quit$' "$session" | head -c -1 >"$work/session-no-quit.txt"
compare uci-session-eof "$work/session-no-quit.txt"

kiwipete='r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'
compare perft-4-kiwipete "$empty" perft 4 "$kiwipete"
compare perft-5-start "$empty" perft 5
for threads in 1 4; do
    export KORVANE_THREADS=$threads
    compare "perft-4-kiwipete-threads-$threads" "$empty" perft 4 "$kiwipete"
    compare "perft-5-start-threads-$threads" "$empty" perft 5
done
unset KORVANE_THREADS
compare perft-after-moves "$empty" perft 3 '' e2e4 e7e5 g1f3
compare perft-endgame "$empty" perft 5 '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1'

# Error output.
compare perft-depth-0 "$empty" perft 0
KORVANE_THREADS=0 compare perft-threads-0 "$empty" perft 3
compare perft-invalid-move "$empty" perft 2 '' e2e4 e2e4
printf 'isready\nposition startpos\n\xff\xfe\nisready\n' >"$work/not-utf8.txt"
compare uci-not-utf8 "$work/not-utf8.txt"
# A Ctrl-Z byte is no end of input (in the C runtime's text mode it would be).
printf 'isready\n\x1a\nisready\n' >"$work/ctrl-z.txt"
compare uci-ctrl-z "$work/ctrl-z.txt"
printf 'position fen 8/8/8/8/8/8/8/8 w - - 0 1\nshow\ngo depth 2\nquit\n' >"$work/bad-game.txt"
compare uci-errors "$work/bad-game.txt"
compare mode-word-unknown "$empty" help
compare mode-word-case "$empty" Bench

# The end of input, or "quit", during a search: the process ends at once with
# status 0 (under wine with its start: well within 10 s).
for ending in eof quit; do
    printf 'uci\nposition startpos\ngo depth 60\n' >"$work/mid-search-$ending.txt"
    [[ $ending == eof ]] || printf 'quit\n' >>"$work/mid-search-$ending.txt"
    began=$(date +%s%N)
    run "mid-search-$ending" windows "$work/mid-search-$ending.txt"
    millis=$((($(date +%s%N) - began) / 1000000))
    status=$(cat "$work/mid-search-$ending.windows.status")
    if [[ $status == 0 && $millis -lt 10000 ]] && grep -qx uciok "$work/mid-search-$ending.windows.out"; then
        pass "$ending during a search: status 0 after $millis ms"
    else
        fail "$ending during a search: status $status after $millis ms"
    fi
done

# Timed searches: the time budgets ("info time") are the same, each search
# ends with a bestmove, and the timer ends them (well within 10 s).
printf '%s\n' 'position startpos' 'go movetime 300' 'wait' 'position startpos moves e2e4' \
    'go wtime 20000 btime 20000 winc 100 binc 100' 'wait' 'position startpos' 'go wtime 4000 btime 3000 movestogo 10' \
    'wait' 'quit' >"$work/timed.txt"
for side in linux windows; do
    run timed "$side" "$work/timed.txt"
    grep -E '^(info time|bestmove)' "$work/timed.$side.out" | sed 's/^bestmove .*/bestmove/' >"$work/timed-shape.$side.out"
    cp "$work/timed.$side.err" "$work/timed-shape.$side.err"
    cp "$work/timed.$side.status" "$work/timed-shape.$side.status"
done
same timed-shape
if [[ $(grep -c '^bestmove [a-h][1-8][a-h][1-8]' "$work/timed.windows.out") != 3 ]]; then
    fail "timed searches: not every search ended with a move"
fi

# The benchmarks and self-play: they run and end with status 0; their
# reports differ only in the measured times. Self-play shows the same
# start position first.
for mode in bench iterbench; do
    for side in linux windows; do
        run "$mode" "$side" "$empty" "$mode" 4 2
        sed -E -i 's/[0-9]+\.[0-9]+ ms/N ms/' "$work/$mode.$side.out"
    done
    same "$mode"
done
for side in linux windows; do
    run auto "$side" "$empty" auto 5
    head -18 "$work/auto.$side.out" >"$work/auto-start.$side.out"
    cp "$work/auto.$side.err" "$work/auto-start.$side.err"
    cp "$work/auto.$side.status" "$work/auto-start.$side.status"
done
same auto-start

# A console: on a pseudo-terminal wine gives the program a console. With
# standard output a console the .exe switches the output code page to UTF-8:
# the board's glyphs must come through as the UTF-8 the Linux build writes
# (in the console's legacy code page they would arrive as other characters).
printf 'position startpos\nd\nquit\n' >"$work/console.txt"
glyphs=$("$linux_exe" <"$work/console.txt" | grep '^8 |')
LC_ALL=C.UTF-8 timeout 60 script -qefc "wine '$windows_exe' <'$work/console.txt'" "$work/console-out.log" \
    >/dev/null 2>&1 || true
if grep -qF "$glyphs" "$work/console-out.log"; then
    pass "console output: the board's glyphs come out as UTF-8"
else
    fail "console output: the board's row 8 ($glyphs) is not in the console output"
    cat -v "$work/console-out.log" | head -20 >&2
fi
# Typed into the console (lines end with CR, as with the Enter key), a
# non-ASCII character must arrive as UTF-8 (the input code page is switched
# too): the line is read and its command runs, instead of a read error.
console_log=$work/console-in.log
mkfifo "$work/console.fifo"
: >"$console_log"
LC_ALL=C.UTF-8 timeout 60 script -qefc "wine '$windows_exe'" "$console_log" <"$work/console.fifo" >/dev/null 2>&1 &
console_pid=$!
exec 3>"$work/console.fifo"
# The console takes a moment to come up, and what is typed before may be
# lost: ask until it answers.
for ((i = 0; i < 150; i++)); do
    printf 'isready\r' >&3
    sleep 0.2
    grep -q readyok "$console_log" && break
done
printf 'joho \xc3\xa9 isready\rposition startpos\rd\rquit\r' >&3
exec 3>&-
console_status=0
wait "$console_pid" || console_status=$?
answers=$(sed -n '/joho/,$p' "$console_log" | grep -c readyok || true)
if [[ $console_status == 0 && $answers -ge 1 ]] && grep -qF "$glyphs" "$console_log" &&
    ! grep -q 'Error:' "$console_log"; then
    pass "console input: a typed non-ASCII line is read as UTF-8"
else
    fail "console input: status $console_status, $answers answers after the typed line"
    cat -v "$console_log" | head -30 >&2
fi

say "the wine runs took $((SECONDS - wine_part)) s"
echo "windows: $passed passed, $failed failed"
((failed == 0))
