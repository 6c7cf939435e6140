#!/bin/sh
# A benchmark run that must fail: passes when the command exits 1 and prints a line matching
# EXPECTED (a grep pattern), so that a check that fails a benchmark program is itself checked.
#   expect-failure.sh EXPECTED [--no-loopback] [--own-tmpdir] [--no-base] COMMAND [ARGUMENTS...]
# --no-loopback: the command runs in a network namespace of its own, whose loopback is down.
# --own-tmpdir: TMPDIR is a new empty folder, and the run fails when the command leaves anything
#   in it (a benchmark removes what it made, on an error too).
# --no-base: the command runs where the working folder's "base" is empty (an empty folder mounted
#   over it in a mount namespace of its own), as in a build folder whose data was never built.
# Exit 77 (skipped) where such a namespace cannot be made.
expected="$1"
shift
loopback=1
own_tmpdir=0
base=1
while :; do
    case "$1" in
    --no-loopback) loopback=0 ;;
    --own-tmpdir) own_tmpdir=1 ;;
    --no-base) base=0 ;;
    *) break ;;
    esac
    shift
done
folder=""
if [ "$own_tmpdir" -eq 1 ] || [ "$base" -eq 0 ]; then
    folder="$(mktemp -d)" || exit 1
    trap 'rm -rf "$folder"' EXIT
fi
if [ "$base" -eq 0 ]; then
    unshare -rm true 2>/dev/null || { echo "no mount namespace can be made here"; exit 77; }
    mkdir "$folder/empty-base"
    # Inside, $0 is the empty folder and the arguments are the command.
    set -- unshare -rm sh -c 'mount --bind "$0" base && exec "$@"' "$folder/empty-base" "$@"
fi
if [ "$loopback" -eq 0 ]; then
    unshare -rn true 2>/dev/null || { echo "no network namespace can be made here"; exit 77; }
    set -- unshare -rn "$@"
fi
if [ "$own_tmpdir" -eq 1 ]; then
    mkdir "$folder/tmp"
    output="$(TMPDIR="$folder/tmp" "$@" 2>&1)"
else
    output="$("$@" 2>&1)"
fi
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
if [ "$own_tmpdir" -eq 1 ] && [ -n "$(ls -A "$folder/tmp")" ]; then
    echo "left in the temporary folder: $(ls -A "$folder/tmp")"
    exit 1
fi
