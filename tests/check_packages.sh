#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Checks the packages in a folder as a user and a licence reviewer meet them: unpacks
# each one, runs the tool it holds on the example listing it ships and compares
# output.txt with the expected table, byte for byte; checks that each holds the
# documents, the licence and the notices of what its tool links in, and the manual
# pages; checks that the .deb is linked as Debian links its packages and that lintian
# --pedantic has nothing to say of it; checks SHA256SUMS. A tool for another
# processor runs under qemu-user, the Windows one under wine.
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

# has NAME FILE TEXT...: FILE holds each TEXT.
has() {
    local name=$1 file=$2
    shift 2
    if [ ! -s "$file" ]; then
        fail "$name lacks ${file#"$work"/}"
        return
    fi
    for text in "$@"; do
        grep -q -F -- "$text" "$file" || fail "$name: ${file##*/} does not say \"$text\""
    done
}

# The licence, and the notices of a static tool for ARCH (glibc, named by the version
# of the C library this machine's compiler for ARCH links in, libstdc++ and libgcc).
check_static_notices() {
    local name=$1 docs=$2 arch=$3 libc
    case $arch in
        x86_64 | amd64) libc=libc6-dev ;;
        aarch64 | arm64) libc=libc6-dev-arm64-cross ;;
    esac
    local glibc
    glibc=$(dpkg-query -W -f '${Version}' "$libc")
    has "$name" "$docs/LICENSE" "MIT License" "Copyright (c) 2026 The entrytable authors"
    has "$name" "$docs/NOTICES" "The GNU C Library (glibc) ${glibc%cross*}" "apt-get source glibc=${glibc%cross*}" \
        "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999" "Relinking" \
        "GCC RUNTIME LIBRARY EXCEPTION"
}

# check_manual_pages NAME FOLDER: the English page and, for a Japanese locale, the
# Japanese one are in the manual FOLDER, and mandoc finds no fault in them.
check_manual_pages() {
    local name=$1 man=$2
    local page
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
        aarch64 | arm64) echo qemu-aarch64 -L /usr/aarch64-linux-gnu ;;
        *) echo "qemu-$1" ;;
    esac
}

# The browser page, in every package as beside them.
page_beside="$packages/entrytable.html"
[ -s "$page_beside" ] || fail "no entrytable.html beside the packages"
same_page() { cmp -s "$page_beside" "$2" || fail "$1: its entrytable.html is not the one beside the packages"; }

found=0
for zip in "$packages"/entrytable-"$version"-windows-x64.zip; do
    [ -f "$zip" ] || continue
    found=$((found + 1))
    name=$(basename "$zip")
    root="$work/zip"
    unzip -q "$zip" -d "$root"
    # Its files at its top level; the texts as Notepad opens them, CR LF.
    for text in README.txt README.ja.txt LICENSE.txt NOTICES.txt; do
        if [ ! -s "$root/$text" ]; then
            fail "$name lacks $text"
        elif [ "$(grep -c $'\r$' "$root/$text")" != "$(wc -l <"$root/$text")" ]; then
            fail "$name: $text has lines without CR LF"
        fi
    done
    for guide in README.txt README.ja.txt; do
        [ "$(head -c 3 "$root/$guide" | od -An -tx1)" = " ef bb bf" ] || fail "$name: $guide has no byte order mark"
    done
    has "$name" "$root/LICENSE.txt" "MIT License" "Copyright (c) 2026 The entrytable authors"
    has "$name" "$root/NOTICES.txt" "mingw-w64" "ZPL-2.1" "gdtoa" "winpthreads" "GCC RUNTIME LIBRARY EXCEPTION"
    same_page "$name" "$root/entrytable.html"
    check "$name" "$root" entrytable.exe . "$wine"
done

for tgz in "$packages"/entrytable-"$version"-linux-*.tar.gz; do
    [ -f "$tgz" ] || continue
    found=$((found + 1))
    name=$(basename "$tgz")
    arch=${name#entrytable-"$version"-linux-}
    arch=${arch%.tar.gz}
    mkdir -p "$work/$name"
    tar -xzf "$tgz" -C "$work/$name"
    root="$work/$name/entrytable-$version-linux-$arch"
    check_manual_pages "$name" "$root/share/man"
    check_static_notices "$name" "$root/share/doc/entrytable" "$arch"
    same_page "$name" "$root/share/entrytable/entrytable.html"
    # shellcheck disable=SC2046 # the emulator is no word at all for this machine's own
    check "$name" "$root" bin/entrytable share/doc/entrytable $(emulator "$arch")
done

for deb in "$packages"/entrytable_"$version"_*.deb; do
    [ -f "$deb" ] || continue
    found=$((found + 1))
    name=$(basename "$deb")
    arch=$(dpkg-deb -f "$deb" Architecture)
    root="$work/$name"
    dpkg-deb -x "$deb" "$root"
    has "$name" "$root/usr/share/doc/entrytable/copyright" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "License: Expat"
    check_manual_pages "$name" "$root/usr/share/man"
    same_page "$name" "$root/usr/share/entrytable/entrytable.html"
    # Linked against the shared C and C++ libraries, which it depends on.
    readelf -d "$root/usr/bin/entrytable" | grep -q "NEEDED.*libc\.so" || fail "$name: the tool is not linked dynamically"
    dpkg-deb -f "$deb" Depends | grep -q "libc6 (>= " || fail "$name: Depends does not name libc6"
    # shellcheck disable=SC2046
    check "$name" "$root" usr/bin/entrytable usr/share/doc/entrytable $(emulator "$arch")
    # Two info tags are known not to apply. The tool's only call that fortification
    # could check reads into a buffer whose size is known at run time only, so no build
    # can fortify it (Debian's hardening flags are given). The browser page is a
    # program, not documentation, and lives with the package's data.
    lintian --pedantic -I -E "$deb" 2>&1 | grep -v -e "root privileges" \
        -e "^I: entrytable: hardening-no-fortify-functions \[usr/bin/entrytable\]$" \
        -e "^I: entrytable: package-contains-documentation-outside-usr-share-doc \[usr/share/entrytable/entrytable.html\]$" \
        >"$work/lintian" || true
    if [ -s "$work/lintian" ]; then
        fail "lintian has something to say of $name:"
        cat "$work/lintian"
    fi
done

if [ -f "$packages/SHA256SUMS" ]; then
    (cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the packages"
    listed=$(wc -l <"$packages/SHA256SUMS")
    [ "$listed" = $((found + 1)) ] || fail "SHA256SUMS lists $listed files, not the $found packages and the page"
else
    fail "no SHA256SUMS"
fi

if [ "$found" = 0 ]; then
    echo "no packages of version $version in $packages"
    exit 1
fi
echo "$found packages checked, $failures failures"
[ "$failures" = 0 ]
