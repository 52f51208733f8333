#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Builds the packages once more, from a fresh clone of this checkout's commit at
# another path, with another umask and time zone, and checks that every package and
# SHA256SUMS came out byte for byte as in PACKAGE_FOLDER.
# Usage: tests/rebuild_packages.sh PACKAGE_FOLDER
set -euo pipefail
reference=$(cd "$1" && pwd)
checkout=$(cd "$(dirname "$0")/.." && pwd)
# The same time as the first build, which the commit gives.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$checkout" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone="$work/another place/entrytable"
(
    umask 077
    export TZ=Asia/Tokyo
    git clone -q "$checkout" "$clone"
    cd "$clone"
    cmake --preset web >/dev/null && cmake --build --preset web --target web_page >/dev/null
    for preset in default:linux-x86_64 aarch64:linux-aarch64 windows:windows-x64; do
        cmake --preset "${preset%%:*}" -DENTRYTABLE_BUILD_TESTS=OFF >/dev/null
        cmake --build --preset "packages-${preset#*:}" >/dev/null
    done
)

failures=0
for file in "$reference"/entrytable[-_.]* "$reference/SHA256SUMS"; do
    name=$(basename "$file")
    if cmp -s "$file" "$clone/build/packages/$name"; then
        echo "same bytes: $name"
    else
        echo "FAILED: $name differs when built again"
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ]
