#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with dpkg, checks the
# installed engine and manual page, removes the package again and checks that
# nothing is left behind.
#
#   sudo scripts/package_test.sh            # or: sudo make package-test
#   BUILD_DIR=build/release scripts/package_test.sh   # package an existing build tree
#
# Needs root (dpkg -i / dpkg -r), cmake, ninja and a C++ compiler. Refuses to
# run when a package named korvane is already installed, so an installation
# of the user's own is never replaced or removed.
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build/package}
version=0.1.0

fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}
step() { echo "package test: $*"; }

command -v dpkg >/dev/null || fail "dpkg not found (a Debian-based system is needed)"
[[ $(id -u) -eq 0 ]] || fail "must run as root (dpkg -i / dpkg -r)"
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q ' installed$'; then
    fail "a korvane package is already installed; remove it first (dpkg -r korvane)"
fi

# dpkg refuses to run while another dpkg or apt holds its lock; wait a little.
dpkg_retry() {
    local out
    for _ in $(seq 1 30); do
        if out=$(dpkg "$@" 2>&1); then
            echo "$out"
            return 0
        fi
        if ! grep -qi 'lock' <<<"$out"; then
            echo "$out" >&2
            return 1
        fi
        sleep 2
    done
    echo "$out" >&2
    return 1
}

# 1. Build and package.
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    step "configuring $build_dir"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF \
        >/dev/null
fi
step "building $build_dir"
cmake --build "$build_dir" --target korvane >/dev/null
arch=$(dpkg --print-architecture)
deb=$build_dir/korvane_${version}_${arch}.deb
rm -f "$deb"
step "packaging"
(cd "$build_dir" && cpack -G DEB >/dev/null)
[[ -f $deb ]] || fail "expected package $deb was not built"
step "built $deb"

# 2. The package's control fields and contents.
info=$(dpkg-deb --info "$deb")
grep -q "^ Package: korvane$" <<<"$info" || fail "package name is not korvane"
grep -q "^ Version: ${version}$" <<<"$info" || fail "package version is not $version"
grep -q "^ Architecture: ${arch}$" <<<"$info" || fail "package architecture is not $arch"
grep -q "^ Maintainer: ." <<<"$info" || fail "no Maintainer field"
grep -q "^ Description: ." <<<"$info" || fail "no Description field"
contents=$(dpkg-deb --contents "$deb")
grep -q " \./usr/bin/korvane$" <<<"$contents" || fail "package does not contain usr/bin/korvane"
grep -q " \./usr/share/man/man6/korvane\.6$" <<<"$contents" || fail "package does not contain usr/share/man/man6/korvane.6"
grep -q " \./usr/bin/korvane-gui -> korvane$" <<<"$contents" || fail "package does not contain the link usr/bin/korvane-gui -> korvane"

# 3. Install and check the installed engine and manual page.
step "installing with dpkg -i"
dpkg_retry -i "$deb" >/dev/null
removed=0
cleanup() { if [[ $removed -eq 0 ]]; then dpkg -r korvane >/dev/null 2>&1 || true; fi; }
trap cleanup EXIT

engine=$(dpkg-query -L korvane | grep '/bin/korvane$') || fail "dpkg does not list an installed korvane binary"
[[ -x $engine ]] || fail "$engine is not executable"
total=$("$engine" perft 2 | tail -1)
[[ $total == 400 ]] || fail "'korvane perft 2' ended with '$total', expected 400"
step "$engine perft 2 -> $total"
handshake=$(printf 'uci\nisready\nquit\n' | "$engine")
grep -qx "id name Korvane 0.1.0 AB" <<<"$handshake" || fail "no 'id name' line from the installed engine"
grep -qx "readyok" <<<"$handshake" || fail "no 'readyok' from the installed engine"
# korvane-gui, started without arguments as a GUI may start it: the
# front-end mode, one progress line per iteration with the score in it.
front_end=$(printf 'position startpos\ngo depth 2\nwait\nquit\n' | "$(dirname "$engine")/korvane-gui")
grep -q "^info depth 2 score cp -\?[0-9]* nodes " <<<"$front_end" ||
    fail "the installed korvane-gui does not answer in the front-end mode: $front_end"
step "$(dirname "$engine")/korvane-gui: the front-end mode"

if manpage=$(dpkg-query -L korvane | grep '/man6/korvane\.6'); then
    [[ -f $manpage ]] || fail "manual page $manpage is missing"
    if command -v man >/dev/null; then
        found=$(man -w korvane 2>/dev/null) || fail "'man -w korvane' finds no manual page"
        step "man -w korvane -> $found"
    else
        step "manual page installed at $manpage (man not available)"
    fi
else
    # dpkg may be configured to leave out manual pages (path-exclude), as in
    # minimal container images; the package contents were checked above.
    step "dpkg did not install manual pages here (path-exclude); the package holds one"
fi
installed_files=$(dpkg-query -L korvane | while read -r f; do [[ -f $f ]] && echo "$f"; done)

# 4. Remove and check that nothing is left.
step "removing with dpkg -r"
dpkg_retry -r korvane >/dev/null
removed=1
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q ' installed$'; then fail "korvane is still installed"; fi
while read -r f; do
    [[ -z $f || ! -e $f ]] || fail "$f is still present after dpkg -r"
done <<<"$installed_files"
step "OK: installs, runs and removes cleanly"
