#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# The Windows tool in a console of its own, as Explorer starts it: under wine, whose
# console on a pseudo-terminal (made by `script`) is one the tool has to itself. After
# a failure the tool explains it and waits for a key; after a success, or with its
# output redirected, it ends at once.
# Usage: console_hold_wine.sh WINE TOOL.exe EXAMPLE_LISTING
set -uo pipefail
wine=$1 tool=$(realpath "$2") example=$3
export WINEDEBUG=-all LANG=C.UTF-8

# A key typed after the tool has ended is a failed write, not the end of this script.
trap '' PIPE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# What a terminal shows, without its control sequences and spaces: wine draws every
# character with cursor moves around it.
screen() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b\][^\x07]*\x07//g' "$1" | tr -d ' \r\n'; }

# Starts the tool in the folder, in a console of its own, with `redirect` after its
# command line; leaves its pid in $pid, its terminal in $work/screen and its keyboard
# on descriptor 3. The shell that `script` starts (its $SHELL, or dash without one)
# execs wine: a shell left waiting in the terminal's foreground would take a Ctrl+C
# itself, and end with 130 whatever the tool does with it.
start_in_console() {
    local redirect=$1
    rm -f "$work/keys" && mkfifo "$work/keys"
    (cd "$work/folder" && exec script -qec "exec $(printf '%q ' "$wine" "$tool")$redirect" /dev/null \
        <"$work/keys" >"$work/screen") &
    pid=$!
    exec 3>"$work/keys"
}

# Waits up to `seconds` for the tool to end, or fails the case; leaves its status in
# $status.
wait_for_end() {
    local seconds=$1 what=$2
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$what: still running after ${seconds}s"
        kill "$pid"
    fi
    wait "$pid"
    status=$?
    exec 3>&-
}

PROMPT=何かキーを押すと閉じます

# A failure: the explanation and the prompt, then the tool waits until a key or a
# control event.
for key in x $'\003'; do
    what="no input.txt, then key $(printf '%q' "$key")"
    start_in_console ""
    for _ in $(seq 600); do
        screen "$work/screen" | grep -q "$PROMPT" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    screen "$work/screen" | grep -q "can'topen-input.txt-.*input.txtが.*$PROMPT" || fail "$what: no explanation"
    sleep 3
    kill -0 "$pid" 2>/dev/null || fail "$what: did not wait for a key"
    printf '%s' "$key" >&3
    wait_for_end 10 "$what"
    [ "$status" = 1 ] || fail "$what: status $status, not 1"
    [ ! -e "$work/folder/output.txt" ] || fail "$what: output.txt was made"
done

# An input.txt that is not a Shift_JIS listing: the message, the explanation of its
# own matched by `expected`, and the prompt; status 1 after a key.
explained() {
    local what=$1 expected=$2
    start_in_console ""
    for _ in $(seq 600); do
        screen "$work/screen" | grep -q "$PROMPT" && break
        sleep 0.1
    done
    printf 'x' >&3
    wait_for_end 30 "$what"
    [ "$status" = 1 ] || fail "$what: status $status, not 1"
    screen "$work/screen" | grep -q "$expected.*$PROMPT" || fail "$what: no explanation"
}
printf '\xEF\xBB\xBF1\r\n' >"$work/folder/input.txt"
explained "UTF-8 listing" "isUTF-8,notShift_JIS.*Shift_JISで保存されていません"
printf 'GIF89a\001\000\001\000' >"$work/folder/input.txt"
explained "GIF picture" "isnotatextfile.*テキストファイルではありません"

# A success, and a failure whose output goes to a file: no key is pressed, and the
# tool ends well before the wait would.
cp "$example" "$work/folder/input.txt"
start_in_console ""
wait_for_end 30 "success"
[ "$status" = 0 ] || fail "success: status $status, not 0"
[ -z "$(screen "$work/screen")" ] || fail "success: the console shows $(screen "$work/screen")"
[ -s "$work/folder/output.txt" ] || fail "success: no table"

rm "$work/folder/input.txt"
start_in_console " >message.txt"
wait_for_end 30 "redirected output"
[ "$status" = 1 ] || fail "redirected output: status $status, not 1"
[ "$(od -An -c "$work/folder/message.txt")" = "$(printf "can't open -input.txt-\r\n" | od -An -c)" ] ||
    fail "redirected output: the message is not exactly the tool's own"
[ -z "$(screen "$work/screen")" ] || fail "redirected output: the console shows $(screen "$work/screen")"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "console cases passed"
