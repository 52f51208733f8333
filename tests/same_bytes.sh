#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Runs two builds of entrytable (say the Linux one and the Windows one under wine) on
# every fixture listing and in a folder without input.txt. Fails unless the first
# writes each fixture's expected table, standard output and exit status, and the
# second writes the same bytes as the first: a command that does not run at all fails.
# Usage: tests/same_bytes.sh COMMAND... -- COMMAND...
#   e.g. tests/same_bytes.sh "$PWD/build/default/entrytable" -- /usr/lib/wine/wine64 "$PWD/build/windows/entrytable.exe"
# Each command's words are run as they are, never through a shell. Each run starts in
# a folder of its own, so paths in them must be absolute.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

first=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    first+=("$1")
    shift
done
[ $# -gt 0 ] && shift
second=("$@")
if [ ${#first[@]} -eq 0 ] || [ ${#second[@]} -eq 0 ]; then
    echo "usage: $0 COMMAND... -- COMMAND..." >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {  # fresh FOLDER INPUT: an empty folder, with INPUT as input.txt unless INPUT is empty
    rm -rf "$1"
    mkdir -p "$1"
    if [ -n "$2" ]; then cp "$2" "$1/input.txt"; fi
}

run() {  # run FOLDER COMMAND...: leaves standard output and the status beside output.txt
    local folder=$1
    shift
    (cd "$folder" && "$@" >stdout </dev/null; echo $? >status)
}

# Each case: input.txt (none for the empty name) and the table it must give (none:
# no output.txt, and the message for a missing input).
cases=("$here/../example/input.txt|$here/fixtures/example/output.txt")
for input in "$here"/fixtures/*/input.txt; do cases+=("$input|$(dirname "$input")/output.txt"); done
cases+=("|")

failures=0
for case in "${cases[@]}"; do
    input=${case%%|*}
    table=${case#*|}
    name=${input:-no input.txt}
    fresh "$work/expected" "$input"
    if [ -n "$table" ]; then
        cp "$table" "$work/expected/output.txt"
        : >"$work/expected/stdout"
        echo 0 >"$work/expected/status"
    else
        printf "can't open -input.txt-\r\n" >"$work/expected/stdout"
        echo 1 >"$work/expected/status"
    fi
    fresh "$work/a" "$input"
    fresh "$work/b" "$input"
    run "$work/a" "${first[@]}"
    run "$work/b" "${second[@]}"
    if ! diff -r "$work/expected" "$work/a" >/dev/null; then
        echo "WRONG BYTES from the first command: $name"
        failures=$((failures + 1))
    elif ! diff -r "$work/a" "$work/b" >/dev/null; then
        echo "DIFFERENT bytes from the second command: $name"
        failures=$((failures + 1))
    else
        echo "same bytes: $name"
    fi
done
[ "$failures" = 0 ]
