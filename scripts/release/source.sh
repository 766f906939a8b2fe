# shellcheck shell=bash
# Where the release's sources and their time come from (sourced by build.sh
# and reproduce.sh, from the top of the sources).
#
# In a git checkout: the tracked files of the working tree and the last
# commit's time. In an unpacked source archive, which has no history: the two
# small files that build.sh puts at its top,
#
#   SOURCE_DATE_EPOCH   the time the release was built with, in seconds (one line)
#   SOURCE_FILES        the files the archive was made of, one path a line, sorted
#
# which the archive lists in neither, so that an archive made again from an
# unpacked one holds the same members and bytes.
#
# Only a checkout whose top is this folder counts: a source archive unpacked
# somewhere inside another checkout takes nothing from that one's history.

source_from_git() {
    local top
    top=$(git rev-parse --show-toplevel 2>/dev/null) && [[ $top -ef . ]] &&
        git rev-parse --quiet --verify HEAD >/dev/null 2>&1
}

# source_date_epoch: prints the seconds of the sources' time, or fails.
source_date_epoch() {
    local epoch
    if source_from_git; then
        git log -1 --format=%ct
    elif [[ -f SOURCE_DATE_EPOCH ]]; then
        epoch=$(<SOURCE_DATE_EPOCH)
        [[ $epoch =~ ^[0-9]+$ ]] || return 1
        echo "$epoch"
    else
        return 1
    fi
}

# source_files: prints the sources' files, one a line, in byte order; fails
# when there is neither a checkout nor SOURCE_FILES, or when a tracked name
# holds a line break (it could not be listed). A tracked file deleted in the
# working tree is left out, as it is of the build.
source_files() {
    if source_from_git; then
        git ls-files -z | while IFS= read -r -d '' file; do
            [[ $file != *$'\n'* ]] || {
                echo "a tracked file name holds a line break: $file" >&2
                exit 1
            }
            [[ ! -e $file ]] || printf '%s\n' "$file"
        done | LC_ALL=C sort
    elif [[ -f SOURCE_FILES ]]; then
        cat SOURCE_FILES
    else
        return 1
    fi
}
