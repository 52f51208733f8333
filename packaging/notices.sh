#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Writes the notices of the libraries a statically linked entrytable holds, as their
# licences ask, from the build machine's own files: which package each library came
# from (dpkg), its version, and its copyright file, so that they stay true when the
# toolchain changes.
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
section() { printf '\n\n==== %s ====\n\n' "$1"; }

case $kind in
linux)
    libc=$(package_of libc.a)
    libstdcxx=$(package_of libstdc++.a)
    libc_version=$(version_of "$libc")
    # A cross compiler's C library is Debian's glibc repacked: its version is glibc's
    # with "cross" and a number after it.
    glibc_version=${libc_version%cross*}
    cat <<EOF
entrytable: notices for the libraries linked into bin/entrytable
================================================================

entrytable itself is under the MIT licence (see LICENSE). This copy of the tool is
linked statically, so the file bin/entrytable also holds parts of these libraries:

1. The GNU C Library (glibc) $glibc_version, from Debian's package $libc $libc_version,
   under the GNU Lesser General Public License, version 2.1 or later
   (LGPL-2.1-or-later). Its copyright notices and the licence's full text follow.

   Where to get its exact source: Debian's source package glibc, version
   $glibc_version ("apt-get source glibc=$glibc_version" on a Debian system with
   source lists; Debian's archive keeps every version).

   Relinking: the LGPL lets you link entrytable with another version of the
   library. entrytable's complete source, under the MIT licence, is released with
   this package; build it with your own C library (its README says how: "cmake
   --preset default" links statically, -DENTRYTABLE_STATIC=OFF dynamically) to get
   a tool linked with that library.

2. The GNU C++ library (libstdc++) and the GCC runtime (libgcc), from Debian's
   package $libstdcxx $(version_of "$libstdcxx"), under the GNU General Public
   License, version 3 or later, with the GCC Runtime Library Exception 3.1, which
   allows programs compiled with GCC to be distributed under terms of their own.
   Its copyright notices and the exception's text follow.
EOF
    section "The GNU C Library: copyright ($libc)"
    copyright_of "$libc"
    section "GNU Lesser General Public License, version 2.1"
    cat /usr/share/common-licenses/LGPL-2.1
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
    libc=$(package_of libc.a)
    libcxx=$(package_of libc++.a)
    libcxxabi=$(package_of libc++abi.a)
    cat <<EOF
entrytable: notices for the WebAssembly module of this page
===========================================================

entrytable itself is under the MIT licence, whose text follows. The page's
WebAssembly module is entrytable's own C++ code, linked with parts of these
libraries:

1. wasi-libc, the C library for WebAssembly, from Debian's package $libc
   $(version_of "$libc"): under the MIT licence and the Apache License 2.0 with the
   LLVM exception, with parts from musl (MIT) and others, as its copyright file says.

2. libc++ and libc++abi, LLVM's C++ library, from Debian's packages $libcxx
   $(version_of "$libcxx") and $libcxxabi $(version_of "$libcxxabi"): under the Apache
   License 2.0 with the LLVM exception.
EOF
    section "entrytable: MIT licence"
    cat "$(dirname "$0")/../LICENSE"
    section "wasi-libc: copyright ($libc)"
    copyright_of "$libc"
    section "libc++ and libc++abi: copyright ($libcxx)"
    copyright_of "$libcxx"
    ;;
*)
    echo "usage: notices.sh linux|windows|web COMPILER [COMPILER_FLAGS...]" >&2
    exit 2
    ;;
esac
