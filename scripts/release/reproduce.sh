#!/usr/bin/env bash
# Is the release reproducible? (make release-check, after make release)
#
# Copies the tracked files of this working tree into a fresh folder elsewhere
# (a different path, no build trees, no npm packages), builds the release
# there from nothing with the same SOURCE_DATE_EPOCH, under a strict umask
# and another time zone (make release: every
# platform, npm ci for the page), and compares its SHA256SUMS with those of
# build/dist/. Any difference fails (status 1) and names the files that
# differ. The fresh folder is removed unless KEEP_RELEASE_WORK=1.
#
# Takes several minutes: everything is compiled a second time.
# Environment: BUILD_ROOT (build), JOBS (CPUs), SOURCE_DATE_EPOCH.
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
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

fresh=$(mktemp -d "${TMPDIR:-/tmp}/korvane-release-check.XXXXXX")
cleanup() {
    if [[ ${KEEP_RELEASE_WORK:-0} == 1 ]]; then
        echo "release-check: fresh folder kept: $fresh"
    else
        rm -rf "$fresh"
    fi
}
trap cleanup EXIT

# The tracked files as they are in the working tree (uncommitted changes
# included, so both builds see the same sources).
git ls-files -z | while IFS= read -r -d '' file; do
    [[ -e $file ]] && printf '%s\0' "$file"
done | tar --null -T - -cf - | tar -xf - -C "$fresh/"
say "sources copied to a fresh folder; building the release there"
# Under another umask and time zone than a usual build, which must not matter.
(cd "$fresh" && umask 077 && TZ=Pacific/Chatham make --no-print-directory release BUILD_ROOT=build JOBS="$jobs" \
    </dev/null) >"$fresh.log" 2>&1 || {
    tail -30 "$fresh.log" >&2
    rm -f "$fresh.log"
    echo "release-check: FAILED: the release did not build in the fresh folder" >&2
    exit 1
}
rm -f "$fresh.log"

echo "release-check: build/dist/SHA256SUMS:"
sed 's/^/  /' "$sums"
if cmp -s "$sums" "$fresh/build/dist/SHA256SUMS"; then
    say "OK: the fresh build gave the same SHA256SUMS, byte for byte"
else
    echo "release-check: FAILED: these files differ between the two builds:" >&2
    diff "$sums" "$fresh/build/dist/SHA256SUMS" | sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u | sed 's/^/  /' >&2
    exit 1
fi
