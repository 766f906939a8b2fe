#!/usr/bin/env bash
# The ARM64 Linux step of continuous integration (called by .ci/run; runs on
# its own too): bash scripts/ci/arm64.sh
#
#  1. installs what is missing of the cross compiler (g++-aarch64-linux-gnu),
#     the user-mode emulator (qemu-user) and the GoogleTest sources
#     (googletest), with apt-get --no-install-recommends, when run as root
#  2. make arm64: the static aarch64 engine, the tests and the arm64 Debian
#     package in build/aarch64/ (warnings as errors)
#  3. checks that the engine is a static aarch64 executable and the package's
#     control fields and file list (the same files as the amd64 package)
#  4. ctest in build/aarch64: the unit and end-to-end tests under qemu-aarch64
#     (the stress test stays with the native builds)
#  5. compares the output, standard error and exit status of
#     `qemu-aarch64 build/aarch64/korvane` with the native build/release/korvane
#     on every case of tests/data/cross_build_cases.txt
#     (scripts/ci/compare_engines.sh)
#
# The native engine is build/release/korvane (made by `make test` earlier in
# .ci/run); when that tree is not configured, the engine alone is built in
# build/arm64-reference/. Variables: BUILD_ROOT (build), JOBS (CPUs).
set -euo pipefail

cd "$(dirname "$0")/../.."
build_root=${BUILD_ROOT:-build}
jobs=${JOBS:-$(nproc)}
cross=$build_root/aarch64
start=$SECONDS

ci_name=arm64
source scripts/ci/packages.sh

# 1. Tools, each Debian package by the command or file that shows it is there.
want_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
want_command qemu-aarch64 qemu-user
want_file /usr/src/googletest/googletest/CMakeLists.txt googletest
want_command cmake cmake
want_command dpkg-deb dpkg
install_missing arm64
echo "arm64: $(aarch64-linux-gnu-g++ --version | head -1); $(qemu-aarch64 --version | head -1); $(nproc) CPUs"

# 2. The cross build and its package.
step "make arm64"
rm -f "$cross"/korvane_*_arm64.deb
make arm64 BUILD_ROOT="$build_root" JOBS="$jobs" </dev/null
engine=$cross/korvane

# 3. The binary and the package.
header=$(aarch64-linux-gnu-readelf -h "$engine")
grep -q 'Machine: *AArch64' <<<"$header" || die "$engine is not an aarch64 executable"
if aarch64-linux-gnu-readelf -l "$engine" | grep -q INTERP; then
    die "$engine is not static: it names a program interpreter"
fi
if aarch64-linux-gnu-readelf -d "$engine" | grep -q NEEDED; then
    die "$engine is not static: it needs shared libraries"
fi
step "$engine: static aarch64 executable, $(stat -c %s "$engine") bytes"

debs=("$cross"/korvane_*_arm64.deb)
deb=${debs[0]}
[[ -f $deb ]] || die "make arm64 built no $cross/korvane_<version>_arm64.deb"
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: korvane$' <<<"$info" || die "$deb: package name is not korvane"
grep -q '^ Architecture: arm64$' <<<"$info" || die "$deb: architecture is not arm64"
grep -q '^ Version: .' <<<"$info" || die "$deb: no Version field"
grep -q '^ Depends:' <<<"$info" && die "$deb: the static engine should depend on nothing"
# The paths of a package's members (a link's line ends in "PATH -> TARGET").
file_list() { dpkg-deb --contents "$1" | awk '{ if ($(NF - 1) == "->") print $(NF - 2); else print $NF }' | sort; }
arm64_files=$(file_list "$deb")
for f in ./usr/bin/korvane ./usr/bin/korvane-gui ./usr/share/man/man6/korvane.6 ./usr/share/doc/korvane/README.md; do
    grep -qx "$f" <<<"$arm64_files" || die "$deb does not contain $f"
done
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
dpkg-deb -x "$deb" "$workdir/root"
total=$(qemu-aarch64 "$workdir/root/usr/bin/korvane" perft 2 | tail -1)
[[ $total == 400 ]] || die "the packaged engine's 'perft 2' ended with '$total', expected 400"
step "$deb: arm64, no dependencies, its engine counts perft 2 = 400"

# 4. The tests under emulation.
step "ctest in $cross (under qemu-aarch64)"
tests_start=$SECONDS
ctest --test-dir "$cross" --output-on-failure -j "$jobs" </dev/null
step "emulated tests passed in $((SECONDS - tests_start)) s"

# 5. Emulated against native output.
if [[ -f $build_root/release/CMakeCache.txt ]]; then
    native_tree=$build_root/release
else
    native_tree=$build_root/arm64-reference
    if [[ ! -f $native_tree/CMakeCache.txt ]]; then
        generator=()
        command -v ninja >/dev/null || generator=(-G "Unix Makefiles")
        cmake --preset release -B "$native_tree" "${generator[@]}" -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF >/dev/null
    fi
fi
step "native engine in $native_tree"
cmake --build "$native_tree" --target korvane --parallel "$jobs" >/dev/null
native=$native_tree/korvane

# The package file lists of both architectures, from the native tree's CPack
# configuration (written to a scratch folder, not into that tree).
cpack -G DEB --config "$native_tree/CPackConfig.cmake" -B "$workdir/amd64" >/dev/null
native_debs=("$workdir"/amd64/korvane_*.deb)
[[ -f ${native_debs[0]} ]] || die "no native package was built for the file-list comparison"
if ! diff <(file_list "${native_debs[0]}") <(echo "$arm64_files") >"$workdir/files.diff"; then
    cat "$workdir/files.diff" >&2
    die "the arm64 package does not install the same files as $(basename "${native_debs[0]}")"
fi
step "the arm64 package installs the same $(grep -c . <<<"$arm64_files") paths as $(basename "${native_debs[0]}")"

# Every case of tests/data/cross_build_cases.txt, emulated against native.
step "comparing emulated and native output"
scripts/ci/compare_engines.sh --jobs "$jobs" --reference "$native" qemu-aarch64 "$engine" ||
    die "qemu-aarch64 $engine and $native differ"
step "OK"
