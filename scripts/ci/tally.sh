# A tally of checks for the CI scripts that run many small checks and report
# them all before failing. Source it after scripts/ci/packages.sh (its say()
# writes the lines); then call `pass WHAT` or `fail WHAT` per check, and end
# with `say "$passed passed, $failed failed"` and `((failed == 0))`. Unlike
# packages.sh's `die`, `fail` does not end the script.
passed=0
failed=0
pass() {
    passed=$((passed + 1))
    say "ok: $1"
}
fail() {
    failed=$((failed + 1))
    say "FAILED: $1" >&2
}
