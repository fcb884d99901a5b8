#!/usr/bin/env bash
# ending_cases.sh GTEST_CASE PROGRAM [EMULATOR...]
#
# Runs each case of the ending-cases program the way CTest runs a GoogleTest
# case (GTEST_CASE [EMULATOR...] PROGRAM --gtest_filter=CASE) and checks the
# verdict: every crash, exit code of its own or missing result fails with its
# reason; a plain pass passes and a plain skip is reported as skipped. Under
# Wine it also checks that the emulator alone hands a crash's code on.
set -u

gtest_case=$1
program=$2
shift 2
emulator=("$@")
failures=0

check_fail() { echo "ending_cases: $*" >&2; failures=$((failures + 1)); }

# expect CASE RESULT [TEXT]: RESULT is pass, skip or fail; TEXT must be in the
# output (for fail: in gtest-case's reason).
expect() {
    local name=$1 result=$2 text=${3:-}
    local output rc
    output=$("$gtest_case" "${emulator[@]}" "$program" "--gtest_filter=$name" \
        --gtest_also_run_disabled_tests 2>&1)
    rc=$?
    local skipped=0
    grep -qx "gtest-case: skipped" <<<"$output" && skipped=1
    case "$result" in
        pass) [ $rc -eq 0 ] && [ $skipped -eq 0 ] || check_fail "$name: expected a pass, got $rc" ;;
        skip) [ $rc -eq 0 ] && [ $skipped -eq 1 ] || check_fail "$name: expected a skip, got $rc" ;;
        fail)
            [ $rc -ne 0 ] || check_fail "$name: expected a failure, got exit code 0"
            [ $skipped -eq 0 ] || check_fail "$name: reported as skipped"
            grep -q "^gtest-case: FAILED: '$name' " <<<"$output" ||
                check_fail "$name: no reason from gtest-case"
            ;;
    esac
    # CTest's discovery counts GoogleTest's own skip line as a skip, however
    # the program ended: gtest-case never lets it through.
    if grep -qF "[  SKIPPED ]" <<<"$output"; then
        check_fail "$name: GoogleTest's skip line reached CTest"
    fi
    if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$output"; then
        check_fail "$name: the output lacks '$text'"
    fi
    if [ $failures -ne 0 ]; then
        printf '%s\n' "--- output of $name:" "$output" >&2
        failures_seen=1
        failures=0
    fi
}

failures_seen=0
before="before GoogleTest's result for it"
after="after GoogleTest's result for it"
expect Ending.Passes pass
expect Ending.Skips skip
expect Ending.FaultsOnTheMainThread fail "$before"
expect Ending.FaultsOnAnotherThread fail "$before"
expect Ending.OverflowsTheStack fail "$before"
expect Ending.FaultsAfterTheSummary fail "$after"
expect Ending.ExitsWithACodeAfterTheSummary fail "$after"
expect Ending.EndsInTheMiddleOfTheCase fail "ended with 0 before GoogleTest's result for it"
expect Ending.SkipsThenFaultsAfterTheSummary fail "$after"
expect Ending.NoSuchCase fail "the filter matched no case"

if [ ${#emulator[@]} -gt 0 ]; then
    expect Ending.TouchesAGuardPage fail "$before"
    # The emulator alone: a crash ends with the exception code's low byte,
    # never with 0 (as it would if a debugger ended the program).
    for pair in FaultsOnTheMainThread:5 FaultsOnAnotherThread:5 TouchesAGuardPage:1; do
        name=Ending.${pair%%:*}
        "${emulator[@]}" "$program" "--gtest_filter=$name" >/dev/null 2>&1
        rc=$?
        if [ "$rc" != "${pair##*:}" ]; then
            echo "ending_cases: $name under the emulator alone ended with $rc, not ${pair##*:}" >&2
            failures_seen=1
        fi
    done
fi

if [ $failures_seen -ne 0 ]; then
    echo "ending_cases: FAILED" >&2
    exit 1
fi
echo "ending_cases: every bad ending failed its case; a pass and a skip did not"
