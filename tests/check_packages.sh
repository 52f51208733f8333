#!/usr/bin/env bash
# Checks the packages in a folder as a user meets them: unpacks each one, runs the tool
# it holds on the example listing it ships, and compares output.txt with the expected
# table, byte for byte; checks that each holds the documents; runs lintian on each
# .deb, which must report no error. A tool for another processor runs under qemu-user,
# the Windows one under wine.
# Usage: tests/check_packages.sh PACKAGE_FOLDER VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$1
version=$2
expected="$here/fixtures/example/output.txt"
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# check NAME ROOT TOOL DOCS [RUNNER...]: the unpacked package under ROOT holds TOOL
# and, in DOCS, the documents and the example; run on that example, the tool writes
# the expected table and nothing on standard output.
check() {
    local name=$1 root=$2 tool=$3 docs=$4
    shift 4
    for doc in README.md README.ja.md example/input.txt; do
        [ -s "$root/$docs/$doc" ] || fail "$name lacks $docs/$doc"
    done
    local run="$work/run-$name"
    mkdir -p "$run"
    cp "$root/$docs/example/input.txt" "$run/input.txt"
    local status=0
    (cd "$run" && "$@" "$root/$tool" >stdout </dev/null) || status=$?
    if [ "$status" != 0 ] || [ -s "$run/stdout" ]; then
        fail "$name: $tool exited with $status, saying: $(cat "$run/stdout")"
    elif ! cmp -s "$expected" "$run/output.txt"; then
        fail "$name: $tool wrote another table"
    else
        echo "right table: $name ($(du -k "$packages/$name" | cut -f1) KiB)"
    fi
}

# check_manual_pages NAME FOLDER: the English page and, for a Japanese locale, the
# Japanese one are in the manual FOLDER, and mandoc finds no fault in them.
check_manual_pages() {
    local name=$1 man=$2
    for page in man1/entrytable.1.gz ja/man1/entrytable.1.gz; do
        if [ ! -s "$man/$page" ]; then
            fail "$name lacks the manual page $page"
        elif command -v mandoc >/dev/null && ! zcat "$man/$page" | mandoc -Tlint -W warning; then
            fail "$name: mandoc finds faults in $page"
        fi
    done
}

emulator() {  # emulator ARCH: the words that run a program built for ARCH here
    case $1 in
        x86_64 | amd64) ;;
        aarch64 | arm64) echo qemu-aarch64 ;;
        *) echo "qemu-$1" ;;
    esac
}

found=0
for zip in "$packages"/entrytable-"$version"-windows-x64.zip; do
    [ -f "$zip" ] || continue
    found=$((found + 1))
    name=$(basename "$zip")
    unzip -q "$zip" -d "$work/zip"
    # Its files at its top level, and the guides as Notepad opens them.
    for guide in README.txt README.ja.txt; do
        [ "$(head -c 3 "$work/zip/$guide" | od -An -tx1)" = " ef bb bf" ] || fail "$name: $guide has no byte order mark"
        [ "$(grep -c $'\r$' "$work/zip/$guide")" = "$(wc -l <"$work/zip/$guide")" ] ||
            fail "$name: $guide has lines without CR LF"
    done
    check "$name" "$work/zip" entrytable.exe . "$wine"
done

for tgz in "$packages"/entrytable-"$version"-linux-*.tar.gz; do
    [ -f "$tgz" ] || continue
    found=$((found + 1))
    name=$(basename "$tgz")
    arch=${name#entrytable-"$version"-linux-}
    arch=${arch%.tar.gz}
    mkdir -p "$work/$name"
    tar -xzf "$tgz" -C "$work/$name"
    # shellcheck disable=SC2046 # the emulator is no word at all for this machine's own
    root="$work/$name/entrytable-$version-linux-$arch"
    check_manual_pages "$name" "$root/share/man"
    check "$name" "$root" bin/entrytable share/doc/entrytable $(emulator "$arch")
done

for deb in "$packages"/entrytable_"$version"_*.deb; do
    [ -f "$deb" ] || continue
    found=$((found + 1))
    name=$(basename "$deb")
    arch=$(dpkg-deb -f "$deb" Architecture)
    dpkg-deb -x "$deb" "$work/$name"
    [ -s "$work/$name/usr/share/doc/entrytable/copyright" ] || fail "$name has no copyright file"
    check_manual_pages "$name" "$work/$name/usr/share/man"
    # shellcheck disable=SC2046
    check "$name" "$work/$name" usr/bin/entrytable usr/share/doc/entrytable $(emulator "$arch")
    # Warnings are shown; an error fails the check.
    lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || fail "lintian reports errors in $name"
    grep -v "root privileges" "$work/lintian" || true
done

if [ "$found" = 0 ]; then
    echo "no packages of version $version in $packages"
    exit 1
fi
echo "$found packages checked, $failures failures"
[ "$failures" = 0 ]
