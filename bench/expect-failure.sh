#!/bin/sh
# A benchmark run that must fail: passes when the command exits 1 and prints a line matching
# EXPECTED (a grep pattern), so that a check that fails a benchmark program is itself checked.
#   expect-failure.sh EXPECTED [--no-loopback] COMMAND [ARGUMENTS...]
# --no-loopback: the command runs in a network namespace of its own, whose loopback is down; exit 77
# (skipped) where no such namespace can be made.
expected="$1"
shift
if [ "$1" = "--no-loopback" ]; then
    shift
    unshare -rn true 2>/dev/null || { echo "no network namespace can be made here"; exit 77; }
    set -- unshare -rn "$@"
fi
output="$("$@" 2>&1)"
status=$?
printf '%s\n' "$output"
if [ "$status" -ne 1 ]; then
    echo "expected exit code 1, got $status"
    exit 1
fi
if ! printf '%s\n' "$output" | grep -q -- "$expected"; then
    echo "no line matching: $expected"
    exit 1
fi
