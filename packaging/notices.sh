#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Writes the notices of the libraries a package's programs hold, as their licences ask,
# from the build machine's own files: which package each library came from (dpkg), its
# version, and its copyright file, so that they stay true when the toolchain changes.
# linux and windows: the console tool's, and where the release's source lies (the
# environment's ENTRYTABLE_SOURCE, the source tarball's name, and ENTRYTABLE_COMMIT);
# linux also names the oldest C library the tool runs with (ENTRYTABLE_GLIBC). web: the
# browser page's WebAssembly module's, and those of the zip library the page holds
# (fflate, from the npm registry: its folder in the environment's ENTRYTABLE_FFLATE).
# Usage: notices.sh linux|windows|web COMPILER [COMPILER_FLAGS...]
set -euo pipefail
kind=$1 compiler=$2
shift 2
flags=("$@")

# The Debian package that holds `library` as `compiler` links it, and its version.
package_of() {
    local file
    file=$(readlink -f "$("$compiler" "${flags[@]}" -print-file-name="$1")")
    dpkg -S "$file" | head -n 1 | cut -d: -f1
}
version_of() { dpkg-query -W -f '${Version}' "$1"; }
copyright_of() {
    local file="/usr/share/doc/$1/copyright"
    [ -s "$file" ] || { echo "notices.sh: no copyright file for $1" >&2; exit 1; }
    cat "$file"
}
licence_text() {
    local file="/usr/share/common-licenses/$1"
    [ -s "$file" ] || { echo "notices.sh: no $file (package base-files)" >&2; exit 1; }
    cat "$file"
}
section() { printf '\n\n==== %s ====\n\n' "$1"; }

# Where the source of this release lies, and the page's own notices.
source_and_page() {
    local program=$1 page=$2
    cat <<EOF

Source: entrytable's complete source of this release is the file
   $ENTRYTABLE_SOURCE
published beside this package and listed in its SHA256SUMS, made from commit
   $ENTRYTABLE_COMMIT
Its README.md says how to build it, and how to build these packages again to
the same bytes from the file entrytable-*.buildinfo beside them, which records
the toolchain they were built with.

The browser page, $page, is not part of $program: it holds a WebAssembly
module of entrytable's code linked with parts of wasi-libc (CC0-1.0,
BSD-2-Clause, MIT) and of LLVM's libc++ and libc++abi (Apache-2.0 with the
LLVM exception), and the zip library fflate (MIT), with which it writes Excel
workbooks. Its notices and the texts of those licences are in the page itself,
in its section "ライセンスと告知 / Licences and notices".
EOF
}

case $kind in
linux)
    : "${ENTRYTABLE_SOURCE:?}" "${ENTRYTABLE_COMMIT:?}" "${ENTRYTABLE_GLIBC:?}"
    libc=$(package_of crti.o)
    libstdcxx=$(package_of libstdc++.a)
    libgcc=$(package_of libgcc_eh.a)
    cat <<EOF
entrytable: notices for the libraries linked into bin/entrytable
================================================================

entrytable itself is under the MIT licence (see LICENSE). bin/entrytable also
holds parts of these libraries:

1. The GNU C++ library (libstdc++) and the GCC runtime (libgcc), from Debian's
   packages $libstdcxx $(version_of "$libstdcxx") and $libgcc $(version_of "$libgcc"),
   under the GNU General Public License, version 3 or later, with the GCC Runtime
   Library Exception 3.1, which allows programs compiled with GCC to be
   distributed under terms of their own. Its copyright notices and the
   exception's text follow.

2. The start-up code that the GNU C Library links into every program (Scrt1.o,
   crti.o, crtn.o), from Debian's package $libc $(version_of "$libc"), under the
   GNU Lesser General Public License 2.1 or later with the permission, given in
   those files, to link their compiled form into any program and distribute it
   without any restriction coming from them.

The GNU C Library itself is not in bin/entrytable: the tool uses the system's,
version $ENTRYTABLE_GLIBC or later, as every dynamically linked program does.
EOF
    source_and_page bin/entrytable share/entrytable/entrytable.html
    section "GCC, libstdc++ and libgcc: copyright and the GCC Runtime Library Exception ($libstdcxx)"
    copyright_of "$libstdcxx"
    ;;
windows)
    crt=$(package_of libmingw32.a)
    threads=$(package_of libwinpthread.a)
    libstdcxx=$(package_of libstdc++.a)
    cat <<EOF
entrytable: notices for the libraries linked into entrytable.exe
================================================================

entrytable itself is under the MIT licence (see LICENSE.txt). entrytable.exe is
linked statically, so it also holds parts of these libraries:

1. The mingw-w64 runtime, from Debian's package $crt $(version_of "$crt"): mostly
   under the Zope Public License 2.1 (ZPL-2.1), with parts in the public domain and
   parts under their own permissive notices, among them the gdtoa number conversion
   code (Lucent and David M. Gay).

2. winpthreads, the POSIX threads library of mingw-w64, from Debian's package
   $threads $(version_of "$threads"): under the MIT (Expat) licence, with parts under
   the BSD 3-clause licence.

3. The GNU C++ library (libstdc++) and the GCC runtime (libgcc), from Debian's
   package $libstdcxx $(version_of "$libstdcxx"), under the GNU General Public
   License, version 3 or later, with the GCC Runtime Library Exception 3.1, which
   allows programs compiled with GCC to be distributed under terms of their own.

The copyright notices and licence texts of each follow, as the packages give them.
EOF
    source_and_page entrytable.exe entrytable.html
    section "mingw-w64 runtime and winpthreads: copyright ($crt)"
    copyright_of "$crt"
    if [ "$threads" != "$crt" ]; then
        section "winpthreads: copyright ($threads)"
        copyright_of "$threads"
    fi
    section "GCC, libstdc++ and libgcc: copyright and the GCC Runtime Library Exception ($libstdcxx)"
    copyright_of "$libstdcxx"
    ;;
web)
    : "${ENTRYTABLE_FFLATE:?}"
    fflate_version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$ENTRYTABLE_FFLATE/package.json" | head -n 1)
    [ -s "$ENTRYTABLE_FFLATE/LICENSE" ] && [ -n "$fflate_version" ] ||
        { echo "notices.sh: no fflate in $ENTRYTABLE_FFLATE" >&2; exit 1; }
    libc=$(package_of libc.a)
    libcxx=$(package_of libc++.a)
    libcxxabi=$(package_of libc++abi.a)
    # What the linked module holds, by its functions (a link with a name section):
    # from wasi-libc, cloudlibc's close, __isatty, __lseek and writev; musl's stdio
    # (fclose, fflush, the stdout write) and string functions (memchr, memcmp, memcpy,
    # memmove); dlmalloc's malloc and free; wasi-libc's own start, abort, sbrk and
    # system-call glue. From LLVM: libc++'s integer formatting and libc++abi's
    # operator new and delete. No part of wasi-libc's libpreopen, nor of the WASI
    # header generator (Apache-2.0 alone), is in it.
    cat <<EOF
entrytable: notices for the WebAssembly module of this page
===========================================================

entrytable itself is under the MIT licence, whose text follows. The page's
WebAssembly module is entrytable's own C++ code, linked with parts of these
libraries:

1. wasi-libc, the C library for WebAssembly, from Debian's package $libc
   $(version_of "$libc"). The module holds, under these licences:
   - wasi-libc's own start-up, system-call and memory code, under CC0-1.0 (a
     public domain dedication);
   - cloudlibc's close, isatty, lseek and writev (copyright Nuxi and
     contributors), under the BSD 2-clause licence (BSD-2-Clause);
   - musl's standard I/O and string functions (copyright Rich Felker and
     others), under the MIT licence;
   - dlmalloc, Doug Lea's memory allocator, under CC0-1.0.
   wasi-libc's copyright file follows, with the BSD-2-Clause and MIT texts;
   then the CC0-1.0 text.

2. libc++ and libc++abi, LLVM's C++ library, from Debian's packages $libcxx
   $(version_of "$libcxx") and $libcxxabi $(version_of "$libcxxabi"): under the Apache
   License 2.0 with the LLVM exception (Apache-2.0 WITH LLVM-exception). Their
   copyright file follows, with the exception's text; then the Apache License
   2.0 itself.

The page's script also holds fflate $fflate_version, the zip library with which
it writes Excel workbooks, from the npm registry, under the MIT licence; its
licence follows the others.
EOF
    section "entrytable: MIT licence"
    cat "$(dirname "$0")/../LICENSE"
    section "wasi-libc: copyright ($libc)"
    copyright_of "$libc"
    section "Creative Commons CC0 1.0 Universal (CC0-1.0)"
    licence_text CC0-1.0
    section "libc++ and libc++abi: copyright ($libcxx)"
    copyright_of "$libcxx"
    section "Apache License, version 2.0"
    licence_text Apache-2.0
    section "fflate $fflate_version: MIT licence"
    cat "$ENTRYTABLE_FFLATE/LICENSE"
    ;;
*)
    echo "usage: notices.sh linux|windows|web COMPILER [COMPILER_FLAGS...]" >&2
    exit 2
    ;;
esac
