#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Checks the packages in a folder as a user and a licence reviewer meet them: unpacks
# each one, runs the tool it holds on the example listing it ships and compares
# output.txt with the expected table, byte for byte; checks that each holds the
# documents, the licence, the notices of what its tool links in and where the page's
# are, and the manual pages; that the Linux tools are hardened and ask no newer C
# library than their notices and Depends say; that the .deb is linked as Debian links
# its packages and that lintian --pedantic has nothing to say of it; that the source
# tarball is the commit the notices name and builds the tool; that the build
# information names the toolchain; and SHA256SUMS. A tool for another processor runs
# under qemu-user, the Windows one under wine.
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
        [ -s "$root/$docs/$doc" ] || [ -s "$root/$docs/$doc.gz" ] || fail "$name lacks $docs/$doc"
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

# The newest GLIBC_ symbol version PROGRAM asks for, as objdump -T shows them.
glibc_needed() { LC_ALL=C objdump -T "$1" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1; }
# The oldest C library the portable tools are said to run with (README.md, Install):
# a newer toolchain that raises it fails here until the README says so.
glibc_floor=2.35

# The source tarball beside the packages, and the commit it was made from.
source_tarball="$packages/entrytable-$version.tar.gz"
commit=
if [ -s "$source_tarball" ]; then
    # git reads the commit from the first header only and closes the pipe.
    commit=$(gzip -dc "$source_tarball" 2>/dev/null | git get-tar-commit-id) || true
fi

# check_linux_tool NAME TOOL: hardened as Debian's packages are (position-independent,
# stack protection, read-only relocations bound at start; fortification cannot be
# checked, see README.md), and linked against the shared C library, no newer than
# $glibc_floor.
check_linux_tool() {
    local name=$1 tool=$2 needed
    hardening-check --nofortify --nocfprotection "$tool" >"$work/hardening" 2>/dev/null ||
        fail "$name: its tool is not hardened: $(grep -v ': yes' "$work/hardening" | tr -s ' \n' ' ')"
    readelf -d "$tool" | grep -q "NEEDED.*\[libc\.so\.6\]" || fail "$name: its tool does not take the shared C library"
    needed=$(glibc_needed "$tool")
    [ "$(printf '%s\n' "$needed" "$glibc_floor" | sort -V | tail -n 1)" = "$glibc_floor" ] ||
        fail "$name: its tool needs glibc $needed, newer than the $glibc_floor the README names"
}

# The licence and the notices of a portable tool: libstdc++ and libgcc with the GCC
# exception, glibc's start-up files, the oldest glibc the tool asks for, the source
# tarball and its commit, and where the page's notices are.
check_portable_notices() {
    local name=$1 docs=$2 tool=$3
    has "$name" "$docs/LICENSE" "MIT License" "Copyright (c) 2026 The entrytable authors"
    has "$name" "$docs/NOTICES" "GCC RUNTIME LIBRARY EXCEPTION" "crti.o, crtn.o" \
        "version $(glibc_needed "$tool") or later" "entrytable-$version.tar.gz" "${commit:-no source tarball}" \
        "Licences and notices"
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
    for guide in README.txt README.ja.txt NOTICES.txt; do
        [ "$(head -c 3 "$root/$guide" | od -An -tx1)" = " ef bb bf" ] || fail "$name: $guide has no byte order mark"
    done
    has "$name" "$root/LICENSE.txt" "MIT License" "Copyright (c) 2026 The entrytable authors"
    has "$name" "$root/NOTICES.txt" "mingw-w64" "ZPL-2.1" "gdtoa" "winpthreads" "GCC RUNTIME LIBRARY EXCEPTION" \
        "entrytable-$version.tar.gz" "${commit:-no source tarball}" "Licences and notices"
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
    check_portable_notices "$name" "$root/share/doc/entrytable" "$root/bin/entrytable"
    check_linux_tool "$name" "$root/bin/entrytable"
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
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "License: Expat" \
        "Files: usr/share/entrytable/entrytable.html" "License: CC0-1.0" "License: BSD-2-clause" \
        "License: Apache-2.0 with LLVM exception" "LLVM Exceptions to the Apache 2.0 License"
    dpkg-deb -f "$deb" Static-Built-Using | grep -q "wasi-libc (= .*llvm-toolchain\|llvm-toolchain.*wasi-libc (= " ||
        fail "$name: Static-Built-Using does not name wasi-libc and LLVM's libc++"
    # Documents over 4 KB compressed, as Debian Policy asks.
    for doc in README.md README.ja.md; do
        [ -s "$root/usr/share/doc/entrytable/$doc.gz" ] && [ ! -e "$root/usr/share/doc/entrytable/$doc" ] ||
            fail "$name: /usr/share/doc/entrytable/$doc is not compressed"
    done
    check_manual_pages "$name" "$root/usr/share/man"
    same_page "$name" "$root/usr/share/entrytable/entrytable.html"
    # Linked against the shared C and C++ libraries, which it depends on.
    readelf -d "$root/usr/bin/entrytable" | grep -q "NEEDED.*libc\.so" || fail "$name: the tool is not linked dynamically"
    check_linux_tool "$name" "$root/usr/bin/entrytable"
    # Its Depends: the C library no older than the newest symbol version the tool asks
    # for, and a floor for each other library.
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *"libc6 (>= $(glibc_needed "$root/usr/bin/entrytable"))"* ]] ||
        fail "$name: Depends ($depends) does not ask for libc6 $(glibc_needed "$root/usr/bin/entrytable")"
    for library in libstdc++6 libgcc-s1; do
        [[ $depends == *"$library (>= "* ]] || fail "$name: Depends ($depends) gives $library no floor"
    done
    # shellcheck disable=SC2046
    check "$name" "$root" usr/bin/entrytable usr/share/doc/entrytable $(emulator "$arch")
    # Two info tags and a warning are known not to apply. The tool's calls that
    # fortification could check (fread, memcpy, memchr) copy into or search buffers
    # whose sizes are known at run time only, so no build can fortify them (Debian's
    # hardening flags are given). The browser page is a program, not documentation,
    # and lives with the package's data. Static-Built-Using (Debian Policy 4.6.2, for
    # the page's statically linked libraries) is newer than Debian 12's lintian.
    lintian --pedantic -I -E "$deb" 2>&1 | grep -v -e "root privileges" \
        -e "^I: entrytable: hardening-no-fortify-functions \[usr/bin/entrytable\]$" \
        -e "^I: entrytable: package-contains-documentation-outside-usr-share-doc \[usr/share/entrytable/entrytable.html\]$" \
        -e "^W: entrytable: unknown-field Static-Built-Using$" \
        >"$work/lintian" || true
    if [ -s "$work/lintian" ]; then
        fail "lintian has something to say of $name:"
        cat "$work/lintian"
    fi
done

# The page's own notices: each licence of what its module holds, with the texts.
has entrytable.html "$page_beside" "cloudlibc" "BSD-2-Clause" "CC0 1.0 Universal" "musl" "MIT License" \
    "LLVM Exceptions to the Apache 2.0 License" "Apache License" "Version 2.0, January 2004" "fflate"

# The source tarball: the commit the notices name, the tree under entrytable-VERSION/,
# the commit written into it, and a tool built from it alone, as a distribution
# builds one, that writes the example's table.
if [ ! -s "$source_tarball" ]; then
    fail "no entrytable-$version.tar.gz beside the packages"
elif [[ ! $commit =~ ^[0-9a-f]{40}$ ]]; then
    fail "entrytable-$version.tar.gz names no commit"
else
    tar -xzf "$source_tarball" -C "$work"
    tree="$work/entrytable-$version"
    [ "$(tail -n 1 "$tree/packaging/release-commit" 2>/dev/null)" = "$commit" ] ||
        fail "entrytable-$version.tar.gz: packaging/release-commit does not hold $commit"
    if cmake -S "$tree" -B "$work/source-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENTRYTABLE_BUILD_TESTS=OFF \
        >"$work/source-build.log" 2>&1 &&
        cmake --build "$work/source-build" --target entrytable >>"$work/source-build.log" 2>&1; then
        mkdir -p "$work/run-source" && cp "$tree/example/input.txt" "$work/run-source/"
        (cd "$work/run-source" && "$work/source-build/entrytable") && cmp -s "$expected" "$work/run-source/output.txt" ||
            fail "the tool built from entrytable-$version.tar.gz wrote another table"
        # Unpacked inside another repository, the tree is still no checkout of its own:
        # packing takes no date from that repository's commits, but asks for one.
        git init -q "$work" && GIT_COMMITTER_DATE=2001-01-01T00:00:00Z git -C "$work" -c user.name=other \
            -c user.email=other@example.org commit -q --allow-empty --date=2001-01-01T00:00:00Z -m other
        if env -u SOURCE_DATE_EPOCH cmake --build "$work/source-build" --target packages >"$work/pack.log" 2>&1 ||
            ! grep -q "not a git checkout of its own: set SOURCE_DATE_EPOCH" "$work/pack.log"; then
            fail "packing a tree unpacked inside another repository did not ask for SOURCE_DATE_EPOCH:"
            tail -n 5 "$work/pack.log"
        fi
    else
        fail "entrytable-$version.tar.gz does not build:"
        tail -n 20 "$work/source-build.log"
    fi
fi

# The build information: the commit and the toolchain of each package made.
info="$packages/entrytable-$version.buildinfo"
has buildinfo "$info" "Version: $version" "Commit: $commit" "SOURCE_DATE_EPOCH=" " dpkg (= " " binutils (= " \
    " g++-12 (= " " libc6-dev:amd64 (= " " wasi-libc (= " " libc++-14-dev-wasm32 (= " " clang-14 (= "
if compgen -G "$packages/entrytable-$version-windows-*.zip" >/dev/null; then
    has buildinfo "$info" " mingw-w64-x86-64-dev (= " " g++-mingw-w64-x86-64-posix (= "
fi
if compgen -G "$packages/entrytable-$version-linux-aarch64.tar.gz" >/dev/null; then
    has buildinfo "$info" " libc6-dev-arm64-cross (= " " g++-12-aarch64-linux-gnu (= "
fi

# Everything beside the packages listed and readable by all, whatever the umask.
if [ -f "$packages/SHA256SUMS" ]; then
    (cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the packages"
    (cd "$packages" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | sort) >"$work/beside"
    awk '{ print $2 }' "$packages/SHA256SUMS" | sort >"$work/listed"
    cmp -s "$work/beside" "$work/listed" ||
        fail "SHA256SUMS does not list exactly the files beside it: $(diff "$work/listed" "$work/beside" | grep '^[<>]' | tr '\n' ' ')"
    [ "$(wc -l <"$work/listed")" = $((found + 3)) ] ||
        fail "SHA256SUMS lists $(wc -l <"$work/listed") files, not the $found packages, the page, the source and the build information"
else
    fail "no SHA256SUMS"
fi
unreadable=$(find "$packages" -maxdepth 1 -type f ! -perm -444 -printf '%P ')
[ -z "$unreadable" ] || fail "not readable by all: $unreadable"

if [ "$found" = 0 ]; then
    echo "no packages of version $version in $packages"
    exit 1
fi
echo "$found packages checked, $failures failures"
[ "$failures" = 0 ]
