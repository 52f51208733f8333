#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Instructions per input byte in the steady state, counted with callgrind, which the
# machine's load does not change: each build of the tool converts a 16 MiB and a 32 MiB
# listing of each shape, and the difference of the two counts is divided by 16 MiB,
# which leaves out the start, the first reads and the exit.
#
#   bench/instructions.sh BENCH NAME=ENTRYTABLE [NAME=ENTRYTABLE...]
#
# BENCH is build/default/bench/entrytable_bench (it generates the listings); each
# NAME=ENTRYTABLE is a build of the tool, e.g. AVX2=build/default/entrytable
# SSE2=build/default/bench/entrytable_sse2. SHAPES (default: realistic short-lines)
# picks the shapes. Prints a Markdown table.
set -euo pipefail

bench=$(realpath "$1")
shift
shapes=${SHAPES:-realistic short-lines}
work=$(mktemp -d /dev/shm/entrytable-instructions.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The instructions callgrind counts for one run of $1 in the folder $2.
count() {
    (cd "$2" && valgrind --tool=callgrind --callgrind-out-file="$work/out" "$1" >/dev/null 2>&1)
    awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

printf '| build |'
for shape in $shapes; do printf ' %s |' "$shape"; done
printf '\n|---|'
for shape in $shapes; do printf -- '---:|'; done
printf '\n'
for mib in 16 32; do
    for shape in $shapes; do
        mkdir -p "$work/$shape-$mib"
        "$bench" --generate "$shape" "$work/$shape-$mib/input.txt" "$mib"
    done
done
for tool in "$@"; do
    name=${tool%%=*}
    path=$(realpath "${tool#*=}")
    printf '| %s |' "$name"
    for shape in $shapes; do
        small=$(count "$path" "$work/$shape-16")
        large=$(count "$path" "$work/$shape-32")
        awk -v a="$small" -v b="$large" 'BEGIN { printf " %.2f |", (b - a) / (16 * 1048576) }'
    done
    printf '\n'
done
