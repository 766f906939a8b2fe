#!/usr/bin/env bash
# Tests of scripts/ci/compare_engines.sh with stand-in engines (small shell
# scripts), so that no build is needed: what a case file turns into
# (arguments, environment, input bytes, the generated perft and search
# cases), that a difference in any of the three streams fails the run and
# is named, and that a bad case file or option is refused.
#
#   bash scripts/ci/compare_engines_test.sh
set -uo pipefail

cd "$(dirname "$0")/../.."
harness=scripts/ci/compare_engines.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() { # check DESCRIPTION COMMAND...: the command must succeed
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

# The stand-in engine: its arguments one a line, the variable FLAVOUR, then
# its input as hex bytes. VARIANT changes one thing for the engine side.
cat >"$work/echo-engine" <<'EOF'
#!/usr/bin/env bash
for arg in "$@"; do printf '[%s]\n' "$arg"; done
echo "FLAVOUR=${FLAVOUR-unset} KORVANE_THREADS=${KORVANE_THREADS-unset}"
od -An -tx1 | tr -s ' \n' ' '
echo
case ${VARIANT-} in
out) echo "one more line" ;;
err) echo "a warning" >&2 ;;
status) exit 3 ;;
esac
exit 0
EOF
chmod +x "$work/echo-engine"

cat >"$work/cases.txt" <<'EOF'
# A comment, then a blank line

case arguments, with an empty one
args perft ; 3 ;  ; e2e4
env FLAVOUR=mint

case input with escapes and no last line end
in uci
in \xff\xfe\r
in-part isr
in eady
unterminated

case a filter on both outputs
args perft
filter s/perft/PERFT/
end
EOF

# ---- what the cases become
"$harness" --cases "$work/cases.txt" --reference "$work/echo-engine" --keep "$work/keep" --jobs 2 \
    "$work/echo-engine" >"$work/run.out" 2>&1
status=$?
check "identical engines: exit status 0" test "$status" = 0
check "identical engines: the summary line" grep -q '^compare_engines: all 3 cases identical' "$work/run.out"
check "arguments split at ';', an empty field kept, the environment set" \
    diff <(printf '%s\n' '[perft]' '[3]' '[]' '[e2e4]' 'FLAVOUR=mint KORVANE_THREADS=unset' '') \
    "$work/keep/0/engine.out"
check "input: escapes, a line in two parts, the last line end dropped" \
    diff <(printf 'uci\n\xff\xfe\r\nisready' | od -An -tx1 | tr -s ' \n' ' '; echo) \
    <(sed -n 2p "$work/keep/1/engine.out")
check "the filter ran on both sides" grep -qx '\[PERFT\]' "$work/keep/2/reference.out"

# The generated cases, from the project's own data files.
printf 'perft-positions 3\nsearch-signatures 1\n' >"$work/generated.txt"
"$harness" --cases "$work/generated.txt" --reference "$work/echo-engine" --keep "$work/generated" \
    "$work/echo-engine" >"$work/generated.out" 2>&1
positions=$(grep -Evc '^[[:space:]]*(#|$)' tests/data/perft_positions.txt)
check "a perft case for every position of the positions file and one search session" \
    test "$(find "$work/generated" -mindepth 1 -maxdepth 1 -type d | wc -l)" = $((positions + 1))
check "perft cases take the FEN field, not the name" \
    diff <(printf '%s\n' '[perft]' '[3]' '[r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1]') \
    <(head -3 "$work/generated/1/engine.out")
session=$work/generated/$positions/in
first_depth=$(sed -n 's/^go depth //p' tests/data/search_signatures.txt | head -1)
check "the search session: ucinewgame before each case, one ply deeper, wait after each go, quit" \
    test "$(sed -n 1,4p "$session" | paste -sd '|')" = "ucinewgame|position startpos|go depth $((first_depth + 1))|wait" \
    -a "$(tail -1 "$session")" = quit \
    -a "$(grep -c '^ucinewgame$' "$session")" = "$(grep -c '^case ' tests/data/search_signatures.txt)"

# ---- differences in each stream fail the run and are named
for variant in out err status; do
    VARIANT=$variant "$harness" --cases "$work/cases.txt" --reference "env VARIANT= $work/echo-engine" \
        "$work/echo-engine" >"$work/$variant.out" 2>&1
    status=$?
    declare -A stream=([out]="standard output" [err]="standard error" [status]="exit status")
    check "a difference in the ${stream[$variant]}: exit status 1" test "$status" = 1
    check "a difference in the ${stream[$variant]}: every case named, the first diff shown" \
        test "$(grep -c '^DIFFERENT: ' "$work/$variant.out")" = 3 -a \
        "$(grep -c "^first difference, 'arguments, with an empty one', ${stream[$variant]} " "$work/$variant.out")" = 1
    check "a difference in the ${stream[$variant]}: the summary line" \
        grep -q '^compare_engines: 3 of 3 cases differ' "$work/$variant.out"
done

# ---- refused: exit status 2 and the reason
refused() { # refused CASE-FILE-TEXT EXPECTED-MESSAGE [OPTION...]
    local text=$1 message=$2
    shift 2
    printf '%b' "$text" >"$work/bad.txt"
    "$harness" --cases "$work/bad.txt" "$@" "$work/echo-engine" >"$work/bad.out" 2>&1
    local status=$?
    check "refused ($message)" test "$status" = 2 -a -n "$(grep -F "$message" "$work/bad.out")"
}
refused 'case x\nbogus 1\n' "bad.txt:2: unknown directive 'bogus'"
refused 'args x\n' "bad.txt:1: 'args' outside a case"
refused 'case x\nfilter s/(/y/\n' "bad.txt:2: sed -E cannot run the filter"
refused 'case x\nenv 1X=2\n' "bad.txt:2: env needs NAME=VALUE"
refused 'case x\ntimeout soon\n' "bad.txt:2: timeout needs seconds"
refused '# nothing\n' "holds no case"
refused 'case x\n' "unknown option --frob" --frob

echo "compare_engines_test: $failures failed"
((failures == 0))
