#!/usr/bin/env bash
# Builds the release files into build/dist/ (make release), for version V of
# the project() line of CMakeLists.txt:
#
#   korvane-V-linux-x86_64.tar.gz    static x86-64 engine with its link korvane-gui (the front-end
#                                    mode by name), README.md, LICENSE, copyright, notices/, and
#                                    doc/: the documents the README links to (doc/*.md, their
#                                    pictures, the manual page korvane.6)
#   korvane_V_amd64.deb              the same engine as a Debian package (installs under /usr)
#   korvane-V-linux-aarch64.tar.gz   static 64-bit ARM engine, the same files
#   korvane_V_arm64.deb
#   korvane-V-windows-x86_64.zip     korvane.exe and its copy korvane-gui.exe, README.md, LICENSE,
#                                    notices/, doc/ (make windows-package)
#   korvane-V-web.zip                the web page (build/web/ after make web) with LICENSE and notices/
#   korvane-V-source.tar.gz          the sources all of them are built from, with SOURCE_DATE_EPOCH
#                                    and SOURCE_FILES at the top (scripts/release/source.sh)
#   SHA256SUMS                       sha256sum's lines for all of them
#
# The source archive holds the tracked files of the working tree, which are
# the release's commit when the tree is clean (a warning says when it is
# not): the binaries are built from those files, and it is their sources
# that have to go with them. Unpacked, it builds the same release with
# make release, with no git history: the time and the file list come from
# its two small files.
#
# The same sources give the same bytes: SOURCE_DATE_EPOCH is the last
# commit's time (unless set already; in an unpacked source archive, the
# time written into it), the compiler maps the build folders
# away (cmake/reproducible.cmake), and every archive is packed with sorted
# members and fixed owners, modes and times (scripts/release/pack.py; the
# packages by CPack, which takes SOURCE_DATE_EPOCH for its times).
#
# The platform builds are reused where they exist (CI has made them before):
# build/aarch64 (make arm64), build/windows (make windows-package), build/wasm
# and build/web (make web); the static x86-64 engine is built in build/static.
# Each is brought up to date by its own make target, which does nothing when
# it already is.
#
# Environment: BUILD_ROOT (build), JOBS (CPUs), SOURCE_DATE_EPOCH.
set -euo pipefail

cd "$(dirname "$0")/../.."
build_root=${BUILD_ROOT:-build}
jobs=${JOBS:-$(nproc)}
dist=$build_root/dist
stage=$build_root/dist-stage
start=$SECONDS

say() { echo "release: $* ($((SECONDS - start)) s)"; }
fail() {
    echo "release: FAILED: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(korvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version on the project() line of CMakeLists.txt"
source scripts/release/source.sh
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(source_date_epoch) ||
        fail "no SOURCE_DATE_EPOCH: neither a git checkout with a commit nor an unpacked source archive (its file SOURCE_DATE_EPOCH)"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
export SOURCE_DATE_EPOCH
# The file list is taken before anything is built, from the sources the
# builds below see.
source_list=$(source_files) ||
    fail "no file list: neither a git checkout nor an unpacked source archive (its file SOURCE_FILES)"
[[ -n $source_list ]] || fail "the file list of the sources is empty"
! grep -qx -e SOURCE_DATE_EPOCH -e SOURCE_FILES <<<"$source_list" ||
    fail "a source file is named like one of the source archive's own files SOURCE_DATE_EPOCH, SOURCE_FILES"
if source_from_git && [[ -n $(git status --porcelain --untracked-files=no) ]]; then
    echo "release: warning: tracked files differ from the last commit; the source archive holds them as they are" >&2
fi
# Sorting and dates in the tools below do not depend on the caller's locale,
# time zone or umask.
export LC_ALL=C TZ=UTC
# CPack packs the folders it stages with the modes they were made with, that
# is under the umask: a strict one would give the packages folders of mode
# 0700 (unreadable to users once installed) and other bytes.
umask 022
say "version $version, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"

# ---- the builds
generator=()
command -v ninja >/dev/null || generator=(-G "Unix Makefiles")
werror=()
[[ -z ${KORVANE_WERROR:-} ]] || werror=(-DKORVANE_WERROR="$KORVANE_WERROR")
say "static x86-64 engine in $build_root/static"
cmake --preset static -B "$build_root/static" "${generator[@]}" "${werror[@]}" >/dev/null
cmake --build "$build_root/static" --parallel "$jobs" >/dev/null
say "make arm64"
make --no-print-directory arm64 BUILD_ROOT="$build_root" JOBS="$jobs" >/dev/null </dev/null
say "make windows-package"
make --no-print-directory windows-package BUILD_ROOT="$build_root" JOBS="$jobs" >/dev/null </dev/null
say "make web"
make --no-print-directory web BUILD_ROOT="$build_root" JOBS="$jobs" >/dev/null </dev/null

rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage"

# ---- Linux: the tarballs and the packages
for arch in x86_64 aarch64; do
    case $arch in
    x86_64) tree=$build_root/static deb_arch=amd64 machine='X86-64' ;;
    aarch64) tree=$build_root/aarch64 deb_arch=arm64 machine='AArch64' ;;
    esac
    engine=$tree/korvane
    [[ -x $engine ]] || fail "$engine was not built"
    readelf -h "$engine" | grep -q "Machine:.*$machine" ||
        fail "$engine is not an $arch executable"
    ! readelf -l "$engine" | grep -q INTERP || fail "$engine is not static"

    name=korvane-$version-linux-$arch
    top=$stage/$name
    mkdir -p "$top/notices" "$top/doc"
    install -m 0755 "$engine" "$top/korvane"
    ln -s korvane "$top/korvane-gui"
    install -m 0644 README.md LICENSE doc/copyright "$top/"
    # The README's links lead into doc/: the same documents as the packages'
    # share/doc/korvane/doc/ (CMakeLists.txt), the manual page among them.
    install -m 0644 doc/*.md doc/*.png doc/korvane.6 "$top/doc/"
    install -m 0644 doc/notices/gcc-runtime.txt doc/notices/glibc.txt "$top/notices/"
    python3 scripts/release/pack.py tar.gz "$dist/$name.tar.gz" "$top"

    cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$stage/deb-$deb_arch" >/dev/null
    deb=$stage/deb-$deb_arch/korvane_${version}_$deb_arch.deb
    [[ -f $deb ]] || fail "cpack wrote no $(basename "$deb")"
    mv "$deb" "$dist/"
    say "$name.tar.gz, $(basename "$deb")"
done

# ---- Windows: the archive of make windows-package
zip=$build_root/windows/korvane-$version-windows-x86_64.zip
[[ -f $zip ]] || fail "make windows-package wrote no $zip"
cp "$zip" "$dist/"
say "$(basename "$zip")"

# ---- the web page: the static site with the licence and the notices of
# what it bundles: the engine's runtime and the npm packages of the page
# (web/package.json's dependencies and theirs; its devDependencies are
# build and test tools that do not reach the site).
[[ -f $build_root/web/index.html ]] || fail "make web wrote no $build_root/web/index.html"
name=korvane-$version-web
top=$stage/$name
mkdir -p "$top"
cp -R "$build_root/web/." "$top/"
# A static host serves files; none of them is a program to run.
find "$top" -type f -exec chmod 0644 {} +
install -m 0644 LICENSE "$top/"
mkdir -p "$top/notices"
install -m 0644 doc/notices/emscripten-runtime.txt "$top/notices/"
packages=$(node -e '
    const fs = require("fs"), path = require("path");
    const seen = new Set();
    const visit = (dir) => {
        const deps = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).dependencies || {};
        for (const name of Object.keys(deps)) {
            if (seen.has(name)) continue;
            seen.add(name);
            visit(path.join("web", "node_modules", name));
        }
    };
    visit("web");
    console.log([...seen].sort().join("\n"));
')
for package in $packages; do
    licences=(web/node_modules/"$package"/LICEN[CS]E* web/node_modules/"$package"/COPYING*)
    found=""
    for licence in "${licences[@]}"; do
        [[ -f $licence ]] && found=$licence && break
    done
    [[ -n $found ]] || fail "the npm package $package has no licence file in web/node_modules/$package"
    install -m 0644 "$found" "$top/notices/npm-${package//\//-}-LICENSE.txt"
done
python3 scripts/release/pack.py zip "$dist/$name.zip" "$top"
say "$name.zip (npm packages: $(echo $packages))"

# ---- the sources: every file of the list with its mode (0755 or 0644 in
# the archive, as it is executable or not), and the two files from which an
# unpacked copy takes its time and its list.
name=korvane-$version-source
top=$stage/$name
mkdir -p "$top"
while IFS= read -r file; do
    [[ -f $file && ! -L $file ]] || fail "the source file $file is missing or not a plain file"
    printf '%s\0' "$file"
done <<<"$source_list" | tar --null --verbatim-files-from -T - -cf - | tar -xf - -C "$top"
echo "$SOURCE_DATE_EPOCH" >"$top/SOURCE_DATE_EPOCH"
echo "$source_list" >"$top/SOURCE_FILES"
python3 scripts/release/pack.py tar.gz "$dist/$name.tar.gz" "$top"
say "$name.tar.gz ($(wc -l <<<"$source_list") files)"

# ---- checksums
(cd "$dist" && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS)
rm -rf "$stage"
say "build/dist:"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{print "  " $5 "  " $NF}')
