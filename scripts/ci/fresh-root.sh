#!/usr/bin/env bash
# The README's Quick start on a fresh system: a minimal Debian 12 root made
# with debootstrap (--variant=minbase) from this machine's own Debian source,
# then inside it, exactly as the Quick start's code block has them:
#
#   1. its package line (apt-get install ..., without recommended packages,
#      so nothing comes in that the line does not name);
#   2. its first command with "uci" and "quit" as input: the engine must
#      answer "uciok";
#   3. its second command (the tests), which must pass.
#
# The package line and the two commands are read from the code block under
# README.md's "## Quick start" heading, so they cannot drift from what the
# README tells a reader. A package missing from the line fails this step.
# The sources copied into the root are the tracked files of this checkout
# (scripts/release/source.sh).
#
#   bash scripts/ci/fresh-root.sh                  # as root; about 2 to 5 minutes
#   DROP=python3 bash scripts/ci/fresh-root.sh     # the same with a package left out of the line: must fail
#
# Environment: DEBIAN_MIRROR (default: the first Debian source of this
# machine's apt configuration), SUITE (bookworm), KEEP_ROOT=1 keeps the root
# (its path is printed), DROP=package leaves that package out of the line
# (to show that the step fails then). The tests' long runs (the labels
# compat and stress) are left out through CTEST_FLAGS, which the Makefile
# reads from the environment: the step checks what the packages give, and
# the other CI steps run those tests.
set -euo pipefail

cd "$(dirname "$0")/../.."
start=$SECONDS
ci_name=fresh-root
source scripts/ci/packages.sh
source scripts/release/source.sh

[[ $(id -u) -eq 0 ]] || die "must run as root (debootstrap, chroot, mount)"
want_command debootstrap debootstrap
install_missing "$ci_name"

# ---- the Quick start's code block: its package line and its two commands
quick_start=$(awk '
    /^## / { in_section = ($0 == "## Quick start") }
    in_section && /^```/ { if (in_block) exit; in_block = 1; next }
    in_section && in_block { print }' README.md)
[[ -n $quick_start ]] || die "README.md has no code block under its '## Quick start' heading"
# Comments (" # ...") and a leading sudo go; what is left is run as it stands.
mapfile -t lines < <(sed -E -e 's/[[:space:]]+#.*$//' -e 's/^sudo //' -e '/^[[:space:]]*$/d' <<<"$quick_start")
install_line=""
commands=()
for line in "${lines[@]}"; do
    if [[ $line == "apt-get install "* || $line == "apt install "* ]]; then
        [[ -z $install_line ]] || die "the Quick start has two package lines"
        install_line=$line
    else
        commands+=("$line")
    fi
done
[[ -n $install_line ]] || die "the Quick start's code block has no 'apt-get install' line"
((${#commands[@]} == 2)) || die "the Quick start's code block has ${#commands[@]} commands beside its package line, not 2"
read -ra words <<<"${install_line#*install }"
packages=()
for word in "${words[@]}"; do
    [[ $word == -* ]] && continue
    [[ $word == "${DROP:-}" ]] && continue
    packages+=("$word")
done
if [[ -n ${DROP:-} ]]; then
    say "DROP=$DROP: the package line without it, which must fail"
fi
say "packages: ${packages[*]}"
say "commands: ${commands[0]} | ${commands[1]}"

# ---- this machine's Debian source
debian_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        # deb822: the URIs of the first stanza of Types deb whose suites hold $suite.
        awk -v suite="$1" '
            /^[[:space:]]*$/ { if (deb && has_suite && uri != "") { print uri; exit } deb = has_suite = 0; uri = ""; next }
            /^Types:/ { deb = ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) has_suite = 1 }
            END { if (deb && has_suite && uri != "") print uri }' "$file" | head -1
    done | head -1
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        awk -v suite="$1" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
            if ($(i + 1) == suite) { print $i; exit } }' "$file"
    done | head -1
}
suite=${SUITE:-bookworm}
mirror=${DEBIAN_MIRROR:-$(debian_mirror "$suite" | head -1)}
[[ -n $mirror ]] || die "no Debian source for $suite in this machine's apt configuration (set DEBIAN_MIRROR)"

# ---- the root, and everything mounted in it undone at the end
root=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fresh-root.XXXXXX")
mounted=()
cleanup() {
    local status=$? i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    if [[ ${KEEP_ROOT:-0} == 1 ]]; then
        say "root kept: $root"
    elif ! grep -q " $root/" /proc/mounts; then
        rm -rf --one-file-system "$root"
    else
        say "something is still mounted under $root: left in place" >&2
    fi
    exit "$status"
}
trap cleanup EXIT

step "debootstrap --variant=minbase $suite from $mirror"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1; then
    tail -20 "$root.log" >&2
    rm -f "$root.log"
    die "debootstrap failed"
fi
rm -f "$root.log"
for fs in proc sys dev dev/pts; do
    case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sysfs "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
    esac
    mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The sources: the tracked files, as a clone would have them.
mkdir -p "$root/src/korvane"
source_files | tr '\n' '\0' | tar --null --verbatim-files-from -T - -cf - | tar -xf - -C "$root/src/korvane"

# in_root COMMAND: runs COMMAND with bash in the root's sources, with a clean
# environment (only what a fresh login would have) and no input.
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive CTEST_FLAGS="-LE 'compat|stress'" \
        bash -c "cd /src/korvane && $1"
}

step "in the root: apt-get install ${packages[*]}"
if ! out=$(in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends ${packages[*]}" 2>&1 </dev/null); then
    tail -20 <<<"$out" >&2
    die "the Quick start's package line failed in the fresh root"
fi

step "in the root: ${commands[0]} (input: uci, quit)"
if ! out=$(printf 'uci\nquit\n' | in_root "${commands[0]}" 2>&1); then
    tail -20 <<<"$out" >&2
    die "'${commands[0]}' failed in the fresh root with the Quick start's packages"
fi
grep -qx uciok <<<"$out" || {
    tail -20 <<<"$out" >&2
    die "'${commands[0]}' gave no uciok in the fresh root"
}
say "ok: ${commands[0]} answers uci with uciok"

step "in the root: ${commands[1]}"
if ! out=$(in_root "${commands[1]}" 2>&1 </dev/null); then
    tail -30 <<<"$out" >&2
    die "'${commands[1]}' failed in the fresh root with the Quick start's packages"
fi
say "ok: ${commands[1]}: $(grep -E 'tests passed|tests failed' <<<"$out" | tail -1)"
step "the Quick start works on a fresh $suite root"
