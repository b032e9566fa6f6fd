# Sourced by the tests that read what a terminal shows (console/, terminal/): one failure,
# reported with the screen as it stood. Expects $current (the case) and a screen function.
fail() {
    case_failed=1
    echo "FAIL: $current: $*"
    echo "---- the screen was:"
    screen
    echo "----"
    failures=$((failures + 1))
}
