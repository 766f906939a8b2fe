#!/usr/bin/env bash
# Checks every release file in build/dist/ (make release-test; .ci/run after
# make release): each is unpacked or extracted into a scratch folder, never
# installed on this machine, and
#
#  - the packer's tests pass (scripts/release/pack_test.py);
#  - SHA256SUMS names exactly the seven release files, with their checksums;
#  - the source archive unpacks into one folder holding exactly the files of
#    its SOURCE_FILES and that file and SOURCE_DATE_EPOCH, every member with
#    fixed owners, modes and the time of SOURCE_DATE_EPOCH, and those are the
#    files, modes, list and time of the sources being checked (a git
#    checkout's tracked files and last commit; scripts/release/source.sh);
#  - every archive holds the files it should, the licence and the notices of
#    what its engine links in or its site bundles among them; the packages
#    have the control fields of their architecture and no dependencies;
#  - the README of the tarballs, the packages and the Windows archive has
#    the documents it links to beside it in doc/ (exactly the sources' doc/*.md,
#    their pictures and the manual page, with the bytes they have here), and
#    every relative link of the README and of those documents resolves inside
#    the unpacked archive (tests/docs/doc_links.py);
#  - korvane-gui is there beside the engine (a symbolic link to it in the
#    tarballs and packages, a copy korvane-gui.exe in the Windows archive) and
#    answers in the front-end format, as `build/release/korvane gui` does (the
#    lines of a fixed-depth search with their times and speeds left out);
#  - its engine answers the cases of tests/data/release_cases.txt (the
#    handshake, fixed-depth searches, perft) byte for byte as
#    build/release/korvane does (scripts/ci/compare_engines.sh): the x86-64
#    engines directly, the aarch64 ones under qemu-aarch64, korvane.exe under
#    wine (a throwaway prefix);
#  - the web site is served from its unpacked folder by web/server.mjs and
#    driven in headless chromium: the page is cross-origin isolated, and the
#    page's engine worker answers "uci" and "go depth 5" with the lines of the
#    native engine (scripts/release/web_check.mjs).
#
# Environment: BUILD_ROOT (build); KEEP_RELEASE_WORK=1 keeps the scratch
# folder (its path is printed).
set -euo pipefail

cd "$(dirname "$0")/../.."
build_root=${BUILD_ROOT:-build}
dist=$build_root/dist
reference=$build_root/release/korvane
cases=tests/data/release_cases.txt
start=$SECONDS
export LC_ALL=C

ci_name="release check"
source scripts/ci/packages.sh
source scripts/ci/tally.sh

want_command qemu-aarch64 qemu-user
want_command wine wine
want_file /usr/lib/wine/wine64 wine64
want_command dpkg-deb dpkg
want_command unzip unzip
want_command node nodejs
if [[ -z ${CHROMIUM:-} ]]; then
    command -v chromium >/dev/null || command -v chromium-browser >/dev/null || missing+=(chromium)
fi
install_missing "release check"

version=$(sed -n 's/^project(korvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || die "no version on the project() line of CMakeLists.txt"
[[ -x $reference ]] || die "no native engine at $reference (make build)"
[[ -f $dist/SHA256SUMS ]] || die "no $dist/SHA256SUMS (make release)"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-release.XXXXXX")
server_pid=""
cleanup() {
    local status=$?
    [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
    if [[ -n ${WINEPREFIX:-} ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    if [[ ${KEEP_RELEASE_WORK:-0} == 1 ]]; then
        say "scratch folder kept: $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT

# ---- the packer's own tests
if python3 scripts/release/pack_test.py >"$work/pack_test.log" 2>&1; then
    pass "scripts/release/pack_test.py: archives depend only on file names and contents"
else
    fail "scripts/release/pack_test.py:"
    cat "$work/pack_test.log" >&2
fi

# ---- the checksums
expected_files=$(printf '%s\n' "korvane-$version-linux-x86_64.tar.gz" "korvane_${version}_amd64.deb" \
    "korvane-$version-linux-aarch64.tar.gz" "korvane_${version}_arm64.deb" \
    "korvane-$version-windows-x86_64.zip" "korvane-$version-web.zip" "korvane-$version-source.tar.gz" | sort)
if diff <(awk '{print $2}' "$dist/SHA256SUMS" | sort) <(echo "$expected_files") >"$work/sums.diff" &&
    diff <(cd "$dist" && ls | grep -vx SHA256SUMS | sort) <(echo "$expected_files") >>"$work/sums.diff"; then
    pass "SHA256SUMS names exactly the seven release files, and build/dist holds nothing else"
else
    fail "SHA256SUMS or build/dist does not hold the seven release files:"
    cat "$work/sums.diff" >&2
fi
if (cd "$dist" && sha256sum --check --quiet SHA256SUMS); then
    pass "sha256sum --check SHA256SUMS"
else
    fail "a release file differs from its line in SHA256SUMS"
fi

# ---- the source archive
source scripts/release/source.sh
name=korvane-$version-source
tarball=$name.tar.gz
# One line per member: type, mode, owner and group (numbers and names), time
# and name.
python3 -c '
import sys, tarfile
with tarfile.open(sys.argv[1]) as archive:
    for m in archive.getmembers():
        print("d" if m.isdir() else "f" if m.isfile() else "other", "%o" % m.mode,
              f"{m.uid}/{m.gid}", (m.uname or "-") + "/" + (m.gname or "-"), m.mtime, m.name)
' "$dist/$tarball" >"$work/source.members"
mkdir -p "$work/source"
if tar --warning=no-timestamp -xzf "$dist/$tarball" -C "$work/source" && [[ -f $work/source/$name/SOURCE_FILES ]] &&
    [[ -f $work/source/$name/SOURCE_DATE_EPOCH ]]; then
    pass "$tarball unpacks, with SOURCE_FILES and SOURCE_DATE_EPOCH at its top"
else
    fail "$tarball does not unpack into $name/ with SOURCE_FILES and SOURCE_DATE_EPOCH"
fi
top=$work/source/$name
archive_epoch=$(cat "$top/SOURCE_DATE_EPOCH" 2>/dev/null || true)
odd_members=$(awk -v top="$name" -v epoch="$archive_epoch" '
    !(($1 == "d" && $2 == "755") || ($1 == "f" && ($2 == "755" || $2 == "644"))) ||
        $3 != "0/0" || $4 != "-/-" || $5 != epoch || ($6 != top && index($6, top "/") != 1)' "$work/source.members")
if [[ $archive_epoch =~ ^[0-9]+$ && -z $odd_members ]]; then
    pass "$tarball: every member under $name/, owned by 0/0 without names, mode 0755 or 0644, time SOURCE_DATE_EPOCH ($archive_epoch)"
else
    fail "$tarball: SOURCE_DATE_EPOCH '$archive_epoch', members of another top, type, owner, mode or time:"
    head -20 <<<"$odd_members" >&2
fi
# The list against the archive's files, and both against the sources here.
awk -v top="$name/" '$1 == "f" {print substr($6, length(top) + 1)}' "$work/source.members" |
    grep -vx -e SOURCE_FILES -e SOURCE_DATE_EPOCH | LC_ALL=C sort >"$work/source.files"
if LC_ALL=C sort -u -c "$top/SOURCE_FILES" 2>/dev/null && cmp -s "$top/SOURCE_FILES" "$work/source.files"; then
    pass "$tarball: SOURCE_FILES lists exactly its other files ($(wc -l <"$work/source.files")), sorted, each once"
else
    fail "$tarball: SOURCE_FILES is not the sorted list of the archive's other files:"
    diff "$top/SOURCE_FILES" "$work/source.files" | head -20 >&2 || true
fi
here_epoch=${SOURCE_DATE_EPOCH:-$(source_date_epoch || true)}
if [[ $archive_epoch == "$here_epoch" ]]; then
    pass "$tarball: SOURCE_DATE_EPOCH is the time of these sources ($here_epoch)"
else
    fail "$tarball: SOURCE_DATE_EPOCH $archive_epoch, these sources' time is ${here_epoch:-unknown}"
fi
if source_files >"$work/source.here" && cmp -s "$work/source.here" "$work/source.files"; then
    pass "$tarball: its files are the files of these sources"
else
    fail "$tarball: its files are not those of these sources (< here, > in the archive):"
    diff "$work/source.here" "$work/source.files" | head -20 >&2 || true
fi
executable() { if [[ -x $1 ]]; then echo yes; else echo no; fi; }
differing=()
while IFS= read -r file; do
    if ! cmp -s "$file" "$top/$file" || [[ $(executable "$file") != "$(executable "$top/$file")" ]]; then
        differing+=("$file")
    fi
done <"$work/source.here"
if ((${#differing[@]} == 0)); then
    pass "$tarball: every file has the bytes and the executable bit it has here"
else
    fail "$tarball: files with other bytes or modes than here: ${differing[*]:0:20}"
fi

# ---- the sessions
[[ -f scripts/ci/compare_engines.sh ]] || die "no scripts/ci/compare_engines.sh"
# compare_engine LABEL COMMAND...: every case of the case file through
# COMMAND and through the reference, compared byte for byte.
compare_engine() {
    local label=$1
    shift
    if bash scripts/ci/compare_engines.sh --cases "$cases" --reference "$reference" --label "$label" -- "$@" \
        >"$work/compare.log" 2>&1; then
        pass "$label: the sessions of $cases as build/release/korvane answers them ($(tail -1 "$work/compare.log"))"
    else
        fail "$label: differs from build/release/korvane:"
        cat "$work/compare.log" >&2
    fi
}

# front_end LABEL COMMAND...: COMMAND (korvane-gui, started without
# arguments) answers a fixed-depth search in the front-end format, line for
# line as the reference does with the argument gui; the times and speeds,
# which differ from run to run, are left out of both.
front_end_input=$'uci\nposition fen k7/8/2K5/8/8/8/8/7R w - - 0 1\ngo depth 4\nwait\nposition startpos moves e2e4\ngo depth 5\nwait\nquit\n'
without_times() { sed -E 's/ (nps|time) [0-9]+//g'; }
printf '%s' "$front_end_input" | "$reference" gui | without_times >"$work/front-end.ref"
grep -q '^info depth 5 score ' "$work/front-end.ref" || die "the reference's front-end mode gives no 'info depth 5 score' line"
front_end() {
    local label=$1
    shift
    if printf '%s' "$front_end_input" | "$@" 2>"$work/front-end.err" | without_times >"$work/front-end.out" &&
        cmp -s "$work/front-end.out" "$work/front-end.ref" && [[ ! -s $work/front-end.err ]]; then
        pass "$label answers in the front-end format, as build/release/korvane gui"
    else
        fail "$label does not answer as build/release/korvane gui (< it, > the reference):"
        diff "$work/front-end.out" "$work/front-end.ref" | head -20 >&2 || true
        head -5 "$work/front-end.err" >&2
    fi
}

# is_link LABEL PATH: PATH is a symbolic link to korvane beside it.
is_link() {
    if [[ -L $2 && $(readlink "$2") == korvane ]]; then
        pass "$1: a symbolic link to korvane"
    else
        fail "$1: not a symbolic link to korvane beside it"
    fi
}

# has_files LABEL ROOT PATH...: ROOT holds every PATH (relative to it).
has_files() {
    local label=$1 root=$2 missing_files=()
    shift 2
    for path in "$@"; do
        [[ -f $root/$path ]] || missing_files+=("$path")
    done
    if ((${#missing_files[@]} == 0)); then
        pass "$label holds $(echo "$@")"
    else
        fail "$label lacks ${missing_files[*]}"
    fi
}

# is_static LABEL ENGINE MACHINE: a static ELF executable for MACHINE.
is_static() {
    local label=$1 engine=$2 machine=$3
    if readelf -h "$engine" | grep -q "Machine:.*$machine" && ! readelf -l "$engine" | grep -q INTERP &&
        ! readelf -d "$engine" 2>/dev/null | grep -q NEEDED; then
        pass "$label: a static $machine executable"
    else
        fail "$label: not a static $machine executable"
    fi
}

# The documents shipped beside the README, in its folder's doc/: those of
# the sources (CMakeLists.txt's install rules, build.sh, windows_package.cmake).
shipped_docs=$(source_files | grep -E '^doc/([^/]+\.(md|png)|korvane\.6)$' | LC_ALL=C sort || true)
grep -qx doc/korvane.6 <<<"$shipped_docs" || die "the sources' file list has no doc/korvane.6"

# docs_ship LABEL FOLDER: FOLDER, where the README is, holds the README of
# these sources and in doc/ exactly the shipped documents with their bytes,
# and every relative link of the README and the documents resolves there.
docs_ship() {
    local label=$1 folder=$2 differing=()
    if [[ $(cd "$folder" && find doc -type f 2>/dev/null | LC_ALL=C sort) == "$shipped_docs" ]]; then
        while IFS= read -r file; do
            cmp -s "$file" "$folder/$file" || differing+=("$file")
        done <<<"$shipped_docs"
        cmp -s README.md "$folder/README.md" || differing+=(README.md)
        if ((${#differing[@]} == 0)); then
            pass "$label: the README and the $(wc -l <<<"$shipped_docs") documents in doc/ it links to, as in the sources"
        else
            fail "$label: documents with other bytes than in the sources: ${differing[*]}"
        fi
    else
        fail "$label: doc/ does not hold exactly the sources' documents (< the archive, > the sources):"
        diff <(cd "$folder" && find doc -type f 2>/dev/null | LC_ALL=C sort) <(echo "$shipped_docs") | head -20 >&2 || true
    fi
    if python3 tests/docs/doc_links.py "$folder" >"$work/links.log" 2>&1; then
        pass "$label: $(tail -1 "$work/links.log")"
    else
        fail "$label: links of the README or its documents that do not resolve in the archive:"
        cat "$work/links.log" >&2
    fi
}

linux_files=(korvane README.md LICENSE copyright notices/gcc-runtime.txt notices/glibc.txt)
deb_files=(usr/bin/korvane usr/share/man/man6/korvane.6 usr/share/doc/korvane/README.md usr/share/doc/korvane/copyright
    usr/share/doc/korvane/notices/gcc-runtime.txt usr/share/doc/korvane/notices/glibc.txt)

for arch in x86_64 aarch64; do
    case $arch in
    x86_64) deb_arch=amd64 machine=X86-64 run=() ;;
    aarch64) deb_arch=arm64 machine=AArch64 run=(qemu-aarch64) ;;
    esac

    # The tarball: one top folder named like the archive.
    tarball=korvane-$version-linux-$arch.tar.gz
    mkdir -p "$work/$arch-tar"
    tar --warning=no-timestamp -xzf "$dist/$tarball" -C "$work/$arch-tar"
    top=$work/$arch-tar/korvane-$version-linux-$arch
    tops=$(tar -tzf "$dist/$tarball" | cut -d/ -f1 | sort -u)
    [[ $tops == "korvane-$version-linux-$arch" ]] || fail "$tarball: top folders other than korvane-$version-linux-$arch: $tops"
    owners=$(tar -tvzf "$dist/$tarball" | awk '{print $2}' | sort -u)
    [[ $owners == 0/0 ]] || fail "$tarball: members owned by $owners, not 0/0"
    has_files "$tarball" "$top" "${linux_files[@]}"
    docs_ship "$tarball" "$top"
    cmp -s "$top/LICENSE" LICENSE || fail "$tarball: LICENSE is not the project's"
    is_static "$tarball" "$top/korvane" "$machine"
    compare_engine "$tarball" "${run[@]}" "$top/korvane"
    is_link "$tarball: korvane-gui" "$top/korvane-gui"
    front_end "$tarball: korvane-gui" "${run[@]}" "$top/korvane-gui"

    # The package, extracted into a scratch root (dpkg-deb -x; nothing is
    # installed on this machine).
    deb=korvane_${version}_$deb_arch.deb
    root=$work/$deb_arch-root
    dpkg-deb -x "$dist/$deb" "$root"
    info=$(dpkg-deb --field "$dist/$deb" Package Version Architecture Depends)
    if [[ $info == $'Package: korvane\nVersion: '"$version"$'\nArchitecture: '"$deb_arch" ]]; then
        pass "$deb: Package korvane, Version $version, Architecture $deb_arch, no Depends"
    else
        fail "$deb: control fields $(tr '\n' ' ' <<<"$info")"
    fi
    if dpkg-deb --contents "$dist/$deb" | awk '{print $2}' | grep -vqx root/root; then
        fail "$deb: members not owned by root/root"
    fi
    # Folders 0755, files 0644, the engine 0755: readable by every user once
    # installed.
    odd_modes=$(dpkg-deb --contents "$dist/$deb" |
        awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--)$/ && !($1 == "-rwxr-xr-x" && $NF == "./usr/bin/korvane") &&
            !($1 == "lrwxrwxrwx" && $(NF - 2) == "./usr/bin/korvane-gui" && $NF == "korvane") {print $1, $NF}')
    [[ -z $odd_modes ]] || fail "$deb: members with other modes: $(tr '\n' ' ' <<<"$odd_modes")"
    has_files "$deb" "$root" "${deb_files[@]}"
    docs_ship "$deb: /usr/share/doc/korvane" "$root/usr/share/doc/korvane"
    is_static "$deb" "$root/usr/bin/korvane" "$machine"
    compare_engine "$deb" "${run[@]}" "$root/usr/bin/korvane"
    is_link "$deb: /usr/bin/korvane-gui" "$root/usr/bin/korvane-gui"
    front_end "$deb: /usr/bin/korvane-gui" "${run[@]}" "$root/usr/bin/korvane-gui"
done

# ---- Windows, under wine in a throwaway prefix
zip=korvane-$version-windows-x86_64.zip
unzip -q "$dist/$zip" -d "$work/windows"
top=$work/windows/korvane-$version-windows-x86_64
has_files "$zip" "$top" korvane.exe korvane-gui.exe README.md LICENSE notices/gcc-runtime.txt notices/mingw-w64-runtime.txt \
    notices/winpthreads.txt
docs_ship "$zip" "$top"
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
if wineboot -i >"$work/wineboot.log" 2>&1; then
    compare_engine "$zip (under wine)" wine "$top/korvane.exe"
    if cmp -s "$top/korvane.exe" "$top/korvane-gui.exe"; then
        pass "$zip: korvane-gui.exe is a copy of korvane.exe"
    else
        fail "$zip: korvane-gui.exe is not a copy of korvane.exe"
    fi
    front_end "$zip: korvane-gui.exe (under wine)" wine "$top/korvane-gui.exe"
else
    fail "$zip: creating the wine prefix failed"
    tail -20 "$work/wineboot.log" >&2
fi
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
unset WINEPREFIX

# ---- the web page, served from its unpacked folder and driven in chromium
zip=korvane-$version-web.zip
unzip -q "$dist/$zip" -d "$work/web"
site=$work/web/korvane-$version-web
has_files "$zip" "$site" index.html korvane.js korvane.wasm engine-worker.js LICENSE notices/emscripten-runtime.txt
# Every npm package whose code the bundle holds (named in its source maps),
# and every package the page depends on at run time (web/package.json's
# dependencies and theirs: bundles without a source map, such as a service
# worker, are covered so), has its licence in notices/.
bundled=$(node -e '
    const fs = require("fs"), path = require("path");
    const names = new Set();
    for (const map of process.argv.slice(1)) {
        for (const source of JSON.parse(fs.readFileSync(map, "utf8")).sources) {
            const m = /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(source);
            if (m && fs.existsSync(`web/node_modules/${m[1]}/package.json`)) names.add(m[1]);
        }
    }
    const visited = new Set();
    const visit = (dir) => {
        const deps = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).dependencies || {};
        for (const name of Object.keys(deps)) {
            names.add(name);
            if (visited.has(name)) continue;
            visited.add(name);
            visit(path.join("web", "node_modules", name));
        }
    };
    visit("web");
    console.log([...names].sort().join(" "));
' "$site"/*.map)
unlicensed=()
for package in $bundled; do
    [[ -f $site/notices/npm-${package//\//-}-LICENSE.txt ]] || unlicensed+=("$package")
done
if [[ -z $bundled ]]; then
    fail "$zip: no bundled npm package found in the source maps"
elif ((${#unlicensed[@]} == 0)); then
    pass "$zip: the licences of the bundled npm packages ($bundled) are in notices/"
else
    fail "$zip: no licence in notices/ for ${unlicensed[*]}"
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PORT=$port node web/server.mjs "$site" >"$work/server.log" 2>&1 &
server_pid=$!
url=http://127.0.0.1:$port/
for ((i = 0; i < 100; i++)); do
    node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$url" && break
    sleep 0.1
done
# The server must serve the unpacked folder, not build/web/: the licence is
# only in the former.
if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "${url}LICENSE"; then
    printf 'uci\nposition startpos\ngo depth 5\nwait\n' | "$reference" >"$work/web.ref.out"
    if node scripts/release/web_check.mjs "$url" "$work/web.ref.out" >"$work/web.log" 2>&1; then
        pass "$zip: served by web/server.mjs, the page's worker answers uci and go depth 5 as the native engine"
    else
        fail "$zip: the page in chromium:"
        cat "$work/web.log" >&2
    fi
else
    fail "$zip: web/server.mjs did not serve the unpacked folder $site (it takes the folder as its first argument)"
    cat "$work/server.log" >&2
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""

say "$passed passed, $failed failed in $((SECONDS - start)) s"
((failed == 0))
