# shellcheck shell=bash
# Debian packages for .ci/run and the scripts in scripts/ci/, each found by the
# command or file that shows it is there and installed, together, only when
# missing (as root, with apt-get, without recommended packages). Source this
# file, name what is needed with want_command / want_file, then call
# install_missing with the name to report as.
#
# It also gives the scripts their messages, each line led by the script's
# name, `ci_name` (set it before sourcing this file):
#   say TEXT   "NAME: TEXT"
#   step TEXT  the same, with the seconds since `start` (the script's
#              $SECONDS when it began): "NAME: TEXT (N s)"
#   die TEXT   "NAME: FAILED: TEXT" on standard error, and the script ends
#              with status 1.
# die ends the script at its first failed check; tally.sh's `fail` instead
# counts a failed check and goes on, for scripts that report every check.
say() { echo "${ci_name:?set ci_name before sourcing packages.sh}: $*"; }
step() { say "$* ($((SECONDS - ${start:-0})) s)"; }
die() {
    say "FAILED: $*" >&2
    exit 1
}

missing=()
want_command() { command -v "$1" >/dev/null || missing+=("$2"); }
want_file() { compgen -G "$1" >/dev/null || missing+=("$2"); }
install_missing() {
    local who=$1
    ((${#missing[@]} > 0)) || return 0
    echo "$who: installing ${missing[*]}"
    if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
        echo "$who: missing ${missing[*]}, and cannot install them here (needs root and apt-get)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
    missing=()
}
