#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Writes the build information of a release, as Debian's .buildinfo records a
# package's: the commit, SOURCE_DATE_EPOCH, the build machine's architecture, and the
# exact version of every installed package the packages' builds use, the compilers,
# C and C++ libraries, mingw-w64, wasi-libc, binutils and packing tools, with
# everything they depend on. The same list on another machine, with the same commit
# and time, builds the same bytes.
# Usage: buildinfo.sh VERSION COMMIT
set -euo pipefail
version=$1 commit=$2
export LC_ALL=C

# What the builds run and link, for every package: the Linux tools (native and ARM64),
# the Windows .exe, the browser page, and packing. Packages not installed here are
# left out: their packages were not built here.
seeds=(
    build-essential g++-12 gcc-12 cpp-12 binutils libc6-dev libstdc++-12-dev libgcc-12-dev linux-libc-dev
    g++-12-aarch64-linux-gnu binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross
    libgcc-12-dev-arm64-cross linux-libc-dev-arm64-cross
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 binaryen nodejs
    cmake ninja-build git dpkg dpkg-dev tar gzip xz-utils zip coreutils findutils sed grep gawk mawk base-files
)

# Every installed package as NAME VERSION DEPENDS, then the seeds and all they depend
# on, alternatives and virtual packages included as far as they are installed.
dpkg-query -W -f '${db:Status-Abbrev}\t${binary:Package}\t${Package}\t${Version}\t${Provides}\t${Depends}, ${Pre-Depends}\n' |
    awk -F '\t' -v seeds="${seeds[*]}" '
    $1 ~ /^ii/ {
        name[$3] = $2; version[$3] = $4; depends[$3] = $6
        n = split($5, provided, /, */)
        for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); if (provided[i] != "" && !(provided[i] in provider)) provider[provided[i]] = $3 }
    }
    END {
        n = split(seeds, queue, " ")
        for (head = 1; head <= n; head++) {
            p = queue[head]; sub(/:.*/, "", p)
            if (!(p in version)) { if (p in provider) p = provider[p]; else continue }
            if (p in seen) continue
            seen[p] = 1
            m = split(depends[p], alternatives, /, */)
            for (i = 1; i <= m; i++) {
                k = split(alternatives[i], choices, / *\| */)
                for (j = 1; j <= k; j++) {
                    c = choices[j]; sub(/^ */, "", c); sub(/[ (:].*/, "", c)
                    if (c in version || c in provider) { queue[++n] = c; break }
                }
            }
        }
        for (p in seen) print name[p] " (= " version[p] ")"
    }' | sort >"${TMPDIR:-/tmp}/buildinfo.$$"
trap 'rm -f "${TMPDIR:-/tmp}/buildinfo.$$"' EXIT

cat <<INFO
Format: 1.0
Source: entrytable
Version: $version
Commit: $commit
Build-Architecture: $(dpkg --print-architecture)
Build-Date: $(date -u -d "@$SOURCE_DATE_EPOCH" -R)
Environment:
 SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH"
Installed-Build-Depends:
INFO
sed -e 's/^/ /' -e '$!s/$/,/' "${TMPDIR:-/tmp}/buildinfo.$$"
