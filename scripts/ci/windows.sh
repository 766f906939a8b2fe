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
#  4. in a throwaway wine prefix (WINEDEBUG=-all, no display, one persistent wineserver):
#     - every case of tests/data/cross_build_cases.txt, Linux and wine side by side, with
#       standard output, standard error and exit status compared (scripts/ci/compare_engines.sh):
#       UCI sessions (LF and CRLF line ends, a Ctrl-Z byte, input that is not UTF-8), perft with
#       its thread counts, error output, the end of input or "quit" during a search, timed
#       searches, bench, iterbench and auto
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

ci_name=windows.sh
source scripts/ci/packages.sh

# ---- 1. tools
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

source scripts/ci/tally.sh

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
# The documents the README links to ship beside it in doc/: the tracked doc/*.md and doc/*.png and
# the manual page.
documents=$(git ls-files -- 'doc/*.md' 'doc/*.png' doc/korvane.6 | grep -E '^doc/[^/]+$')
expected=$(printf '%s\n' korvane.exe korvane-gui.exe README.md LICENSE notices/ notices/gcc-runtime.txt \
    notices/mingw-w64-runtime.txt notices/winpthreads.txt $documents | sed "s|^|korvane-$version-windows-x86_64/|" | sort)
# Directory entries may be listed with or without their own line.
if diff <(grep -v '/$' <<<"$listing") <(grep -v '/$' <<<"$expected") >/dev/null; then
    pass "$(basename "$zip") holds korvane.exe, korvane-gui.exe, README.md, LICENSE, the notices and the documents"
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

# Every case of tests/data/cross_build_cases.txt (UCI sessions with LF and
# CRLF line ends, perft with its thread counts, error output, the end of
# input or "quit" during a search, timed searches, the tool modes), under
# wine against the Linux build.
if scripts/ci/compare_engines.sh --jobs "${JOBS:-$(nproc)}" --reference "$linux_exe" --label "wine $exe" \
    wine "$windows_exe"; then
    pass "every case of tests/data/cross_build_cases.txt: the same under wine as on Linux"
else
    fail "cases of tests/data/cross_build_cases.txt differ under wine"
fi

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
