#!/usr/bin/env bash
# Runs every case of a case file against a reference engine and the engine
# under test and compares their standard output, standard error and exit
# status byte for byte. The one comparison of every cross build:
#
#   scripts/ci/compare_engines.sh [options] [--] ENGINE_COMMAND...
#     e.g.  scripts/ci/compare_engines.sh qemu-aarch64 build/aarch64/korvane
#           scripts/ci/compare_engines.sh wine build/windows/korvane.exe
#           scripts/ci/compare_engines.sh node build/web/korvane-cli.mjs
#
# Options:
#   --cases FILE       the case file (default tests/data/cross_build_cases.txt)
#   --reference CMD    the reference engine, a command split at spaces
#                      (default $BUILD_ROOT/release/korvane, BUILD_ROOT=build)
#   --jobs N           cases run at once (default $JOBS, else the CPU count)
#   --timeout S        time limit of one run in seconds unless its case sets
#                      one (default 120); a run over it ends with status 124
#   --label TEXT       the name of the engine in the report (default the command)
#   --keep DIR         write every case's input and outputs to DIR (kept)
#
# Both engines run from the repository root (relative paths are taken from
# there) with the same arguments, environment (KORVANE_THREADS unset unless a
# case sets it) and standard input. Nothing of the outputs is normalised: the
# Windows build writes LF line ends like the others, so a CRLF from wine is a
# difference. Only a case's own "filter" (for measured times) changes both
# outputs alike before the comparison.
#
# Prints one line per differing case, the diff of the first one, and a
# summary line; exit status 0 when every case is identical, 1 when any
# differs, 2 on a bad option or case file.
#
# The case file, one directive a line ('#' lines and blank lines skipped):
#   case NAME            starts a case (it ends at the next case or "end")
#   args A ; B ; ...     its command-line arguments, split at ';' and trimmed;
#                        an empty field is an empty argument (default none)
#   env NAME=VALUE       an environment variable for both runs
#   in TEXT              a line of standard input: TEXT with the backslash
#                        escapes of printf %b (\r, \xff, ...) and "\n" after
#   in-part TEXT         the same without the "\n"
#   unterminated         the input's last "\n" is dropped
#   filter SED           a sed -E script applied to both standard outputs
#   timeout S            this case's time limit of one run
#   end                  ends the case
#   perft-positions D    one case "perft D NAME" for every position of
#                        tests/data/perft_positions.txt, read by its fields
#                        (name ; FEN ; counts ; description)
#   search-signatures P  one UCI session of every case of
#                        tests/data/search_signatures.txt: each case's
#                        commands after "ucinewgame", each "go depth N" as
#                        "go depth N+P" and "wait"; "quit" at the end
# A case without "in" lines gets an empty standard input.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
build_root=${BUILD_ROOT:-build}

usage() {
    sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}
die() {
    echo "compare_engines: $*" >&2
    exit 2
}

cases_file=tests/data/cross_build_cases.txt
reference=("$build_root/release/korvane")
jobs=${JOBS:-$(nproc)}
default_timeout=120
label=""
keep=""
while (($# > 0)); do
    case $1 in
    --cases) cases_file=${2:?--cases needs a file}; shift 2 ;;
    --reference) read -ra reference <<<"${2:?--reference needs a command}"; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --timeout) default_timeout=${2:?--timeout needs seconds}; shift 2 ;;
    --label) label=${2:?--label needs a text}; shift 2 ;;
    --keep) keep=${2:?--keep needs a directory}; shift 2 ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) break ;;
    esac
done
(($# > 0)) || usage
engine=("$@")
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "--jobs must be a positive number, not '$jobs'"
[[ -f $cases_file ]] || die "no case file $cases_file"
((${#reference[@]} > 0)) || die "--reference is empty"
label=${label:-${engine[*]}}
unset KORVANE_THREADS

if [[ -n $keep ]]; then
    mkdir -p "$keep" || exit 2
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d) || exit 2
    trap 'rm -rf "$work"' EXIT
fi
started=$SECONDS

# ---- running the cases

# run_side DIR SIDE TIMEOUT COMMAND...: one run with the case's arguments
# and environment (the arrays of the case being started), writing
# DIR/SIDE.out, SIDE.err, SIDE.status and SIDE.ms.
run_side() {
    local dir=$1 side=$2 limit=$3 status=0
    shift 3
    local t0=${EPOCHREALTIME/[.,]/}
    env "${case_env[@]}" timeout "$limit" "$@" "${case_args[@]}" <"$dir/in" >"$dir/$side.out" 2>"$dir/$side.err" ||
        status=$?
    echo $(((${EPOCHREALTIME/[.,]/} - t0) / 1000)) >"$dir/$side.ms"
    echo "$status" >"$dir/$side.status"
}

names=()
# new_case NAME: empties the case being read and names it ("" for none).
new_case() {
    case_name=$1
    case_args=()
    case_env=()
    case_input=""
    case_filter=""
    case_timeout=""
    case_unterminated=0
}
new_case ""

# start_case: writes the pending case's input and runs both sides in the
# background (at most $jobs cases at once).
start_case() {
    [[ -n $case_name ]] || return 0
    local index=${#names[@]}
    local dir=$work/$index
    names+=("$case_name")
    mkdir -p "$dir"
    local input=$case_input
    ((case_unterminated)) && input=${input%$'\n'}
    printf '%s' "$input" >"$dir/in"
    while (($(jobs -rp | wc -l) >= jobs)); do
        wait -n
    done
    (
        limit=${case_timeout:-$default_timeout}
        run_side "$dir" reference "$limit" "${reference[@]}"
        run_side "$dir" engine "$limit" "${engine[@]}"
        if [[ -n $case_filter ]]; then
            for side in reference engine; do
                sed -E "$case_filter" "$dir/$side.out" >"$dir/$side.filtered"
                mv "$dir/$side.filtered" "$dir/$side.out"
            done
        fi
    ) &
    new_case ""
}

# split_args TEXT: case_args from "A ; B ; C".
split_args() {
    local text=$1 field
    case_args=()
    while :; do
        field=${text%%;*}
        field=${field#"${field%%[![:space:]]*}"}
        field=${field%"${field##*[![:space:]]}"}
        case_args+=("$field")
        [[ $text == *";"* ]] || break
        text=${text#*;}
    done
}

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# perft_positions DEPTH: a case for every entry of the positions file.
perft_positions() {
    local depth=$1 line name fen rest
    [[ $depth =~ ^[0-9]+$ ]] || die "$cases_file: perft-positions needs a depth"
    while IFS= read -r line || [[ -n $line ]]; do
        line=$(trim "$line")
        [[ -z $line || $line == \#* ]] && continue
        [[ $line == *";"*";"*";"* ]] || die "tests/data/perft_positions.txt: not 'name ; FEN ; counts ; description': $line"
        name=$(trim "${line%%;*}")
        rest=${line#*;}
        fen=$(trim "${rest%%;*}")
        new_case "perft $depth $name"
        case_args=(perft "$depth" "$fen")
        start_case
    done <tests/data/perft_positions.txt
}

# search_signatures PLIES: one UCI session of every signature case, each
# after "ucinewgame" (an empty table, as in a process of its own; one
# process spares the start-up of a slow engine command many times over).
search_signatures() {
    local plies=$1 line
    [[ $plies =~ ^[0-9]+$ ]] || die "$cases_file: search-signatures needs a number of plies"
    new_case "search: every case of tests/data/search_signatures.txt, $plies ply deeper"
    while IFS= read -r line || [[ -n $line ]]; do
        case $line in
        "case "*) case_input+="ucinewgame"$'\n' ;;
        "position "*) case_input+="$line"$'\n' ;;
        "go depth "*) case_input+="go depth $((${line#go depth } + plies))"$'\n'"wait"$'\n' ;;
        esac
    done <tests/data/search_signatures.txt
    case_input+="quit"$'\n'
    start_case
}

number=0
while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    directive=${line%%[[:space:]]*}
    value=""
    [[ $line == *[[:space:]]* ]] && value=${line#*[[:space:]]}
    if [[ -z $case_name ]]; then
        case $directive in
        "" | \#* | case | end | perft-positions | search-signatures) ;;
        *) die "$cases_file:$number: '$directive' outside a case" ;;
        esac
    fi
    case $directive in
    "" | \#*) ;;
    case)
        start_case
        new_case "$(trim "$value")"
        [[ -n $case_name ]] || die "$cases_file:$number: a case needs a name"
        ;;
    args) split_args "$value" ;;
    env)
        [[ $value =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || die "$cases_file:$number: env needs NAME=VALUE"
        case_env+=("$value")
        ;;
    in) case_input+=$(printf '%b_' "$value") && case_input=${case_input%_}$'\n' ;;
    in-part) case_input+=$(printf '%b_' "$value") && case_input=${case_input%_} ;;
    unterminated) case_unterminated=1 ;;
    filter)
        sed -E "$value" </dev/null >/dev/null 2>&1 || die "$cases_file:$number: sed -E cannot run the filter '$value'"
        case_filter=$value
        ;;
    timeout)
        [[ $value =~ ^[0-9]+$ ]] || die "$cases_file:$number: timeout needs seconds"
        case_timeout=$value
        ;;
    end) start_case ;;
    perft-positions) start_case && perft_positions "$(trim "$value")" ;;
    search-signatures) start_case && search_signatures "$(trim "$value")" ;;
    *) die "$cases_file:$number: unknown directive '$directive'" ;;
    esac
done <"$cases_file"
start_case
wait
((${#names[@]} > 0)) || die "$cases_file holds no case"

# ---- comparing

differing=()
first_diff=""
for index in "${!names[@]}"; do
    dir=$work/$index
    for what in status out err; do
        if ! cmp -s "$dir/reference.$what" "$dir/engine.$what"; then
            differing+=("$index")
            if [[ -z $first_diff ]]; then
                declare -A stream=([status]="exit status" [out]="standard output" [err]="standard error")
                first_diff="first difference, '${names[$index]}', ${stream[$what]} (--- ${reference[*]}, +++ $label):"$'\n'
                first_diff+=$(diff -u --label reference --label engine "$dir/reference.$what" "$dir/engine.$what" |
                    head -40)
            fi
            break
        fi
    done
done

for index in "${differing[@]}"; do
    echo "DIFFERENT: ${names[$index]} (exit status $(<"$work/$index/reference.status") and $(<"$work/$index/engine.status"))"
done
[[ -n $first_diff ]] && echo "$first_diff"
slowest=$(for index in "${!names[@]}"; do
    echo "$(<"$work/$index/engine.ms") ms ${names[$index]}"
done | sort -rn | head -3 | paste -sd ',' | sed 's/,/, /g')
echo "compare_engines: slowest runs of $label: $slowest"
if ((${#differing[@]} > 0)); then
    echo "compare_engines: ${#differing[@]} of ${#names[@]} cases differ between $label and ${reference[*]} ($((SECONDS - started)) s)"
    exit 1
fi
echo "compare_engines: all ${#names[@]} cases identical between $label and ${reference[*]} ($((SECONDS - started)) s)"
