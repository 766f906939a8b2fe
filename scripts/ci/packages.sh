# shellcheck shell=bash
# Debian packages for .ci/run and the scripts in scripts/ci/, each found by the
# command or file that shows it is there and installed, together, only when
# missing (as root, with apt-get, without recommended packages). Source this
# file, name what is needed with want_command / want_file, then call
# install_missing with the name to report as.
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
