#!/usr/bin/env bash
# Is the release reproducible, from its own source archive? (make
# release-check, after make release)
#
# Unpacks build/dist/korvane-V-source.tar.gz into a fresh folder elsewhere (a
# different path, no git history, no build trees, no npm packages), builds
# the release there from nothing under a strict umask and another time zone
# (make release: every platform, npm ci for the page; the time comes from the
# archive's SOURCE_DATE_EPOCH, not from the environment), and compares its
# SHA256SUMS with those of build/dist/: the binaries built from the source
# archive alone, and the source archive made again from its unpacked self,
# must be the same bytes. Any difference fails (status 1) and names the files
# that differ. The fresh folder is removed unless KEEP_RELEASE_WORK=1.
#
# Takes several minutes: everything is compiled a second time.
# Environment: BUILD_ROOT (build), JOBS (CPUs).
set -euo pipefail

cd "$(dirname "$0")/../.."
build_root=${BUILD_ROOT:-build}
jobs=${JOBS:-$(nproc)}
sums=$build_root/dist/SHA256SUMS
start=$SECONDS

say() { echo "release-check: $* ($((SECONDS - start)) s)"; }
[[ -f $sums ]] || {
    echo "release-check: no $sums (make release first)" >&2
    exit 1
}
version=$(sed -n 's/^project(korvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
source_archive=$build_root/dist/korvane-$version-source.tar.gz
[[ -f $source_archive ]] || {
    echo "release-check: no $source_archive (make release first)" >&2
    exit 1
}

fresh=$(mktemp -d "${TMPDIR:-/tmp}/korvane-release-check.XXXXXX")
cleanup() {
    if [[ ${KEEP_RELEASE_WORK:-0} == 1 ]]; then
        echo "release-check: fresh folder kept: $fresh"
    else
        rm -rf "$fresh"
    fi
}
trap cleanup EXIT

tar --warning=no-timestamp -xzf "$source_archive" -C "$fresh"
tree=$fresh/korvane-$version-source
[[ -f $tree/SOURCE_DATE_EPOCH ]] || {
    echo "release-check: FAILED: $source_archive has no korvane-$version-source/SOURCE_DATE_EPOCH" >&2
    exit 1
}
say "$(basename "$source_archive") unpacked into a fresh folder; building the release there"
# Under another umask and time zone than a usual build, which must not matter.
(cd "$tree" && umask 077 && unset SOURCE_DATE_EPOCH &&
    TZ=Pacific/Chatham make --no-print-directory release BUILD_ROOT=build JOBS="$jobs" </dev/null) >"$fresh.log" 2>&1 || {
    tail -30 "$fresh.log" >&2
    rm -f "$fresh.log"
    echo "release-check: FAILED: the release did not build in the fresh folder" >&2
    exit 1
}
rm -f "$fresh.log"

echo "release-check: build/dist/SHA256SUMS:"
sed 's/^/  /' "$sums"
if cmp -s "$sums" "$tree/build/dist/SHA256SUMS"; then
    say "OK: the fresh build gave the same SHA256SUMS, byte for byte"
else
    echo "release-check: FAILED: these files differ between the two builds:" >&2
    diff "$sums" "$tree/build/dist/SHA256SUMS" | sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u | sed 's/^/  /' >&2
    exit 1
fi
