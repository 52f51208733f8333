#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Packs a build: the Windows .zip, or the Linux .tar.gz and .deb, each with the browser
# page, and the page on its own beside them, so that a commit gives the same bytes
# whoever builds it, wherever, whenever: every time is SOURCE_DATE_EPOCH (the last
# commit's, unless set), every member in name order, owned by root, with fixed modes,
# whatever the builder's umask, user, time zone or file system. Beside them: the
# release's source as git archives its commit, and the build information (the
# toolchain's package versions) that the same bytes need. Then lists everything in the
# folder in SHA256SUMS.
# Usage: pack.sh TARGET VERSION SOURCE_DIR BUILD_DIR PACKAGE_DIR CMAKE COMPILER STRIP \
#            [DEB_ARCH MAINTAINER]
set -euo pipefail
target=$1 version=$2 source=$3 build=$4 packages=$5 cmake=$6 compiler=$7 strip=$8
deb_arch=${9:-} maintainer=${10:-}
here=$(cd "$(dirname "$0")" && pwd)

umask 022
export TZ=UTC LC_ALL=C
# The date and the commit come from the source tree's own repository only, not from
# one it happens to lie in (an unpacked source tarball inside another checkout).
commit='' own_checkout=''
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
    commit=$(git -C "$source" rev-parse HEAD) own_checkout=yes
    : "${SOURCE_DATE_EPOCH:=$(git -C "$source" log -1 --format=%ct)}"
else
    # A tree unpacked from the source tarball: git wrote its commit into this file.
    commit=$(tail -n 1 "$here/release-commit")
    if [ -z "${SOURCE_DATE_EPOCH:-}" ] || [[ ! $commit =~ ^[0-9a-f]{40}$ ]]; then
        echo "pack.sh: $source is not a git checkout of its own: set SOURCE_DATE_EPOCH to the release's time" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH
source_tarball="entrytable-$version.tar.gz"

stage="$build/pack"
rm -rf "$stage"
mkdir -p "$stage" "$packages"

# The browser page goes into every package and beside them: built by `cmake --workflow
# --preset web` beforehand, as it takes another compiler.
page="$source/build/web/web/entrytable.html"
if [ ! -s "$page" ]; then
    echo "pack.sh: no $page: build the page first (cmake --workflow --preset web)" >&2
    exit 1
fi
install -m 644 "$page" "$packages/entrytable.html"
touch -d "@$SOURCE_DATE_EPOCH" "$packages/entrytable.html"

# The source of the release, which the notices name: the commit as git archives it, in
# a gzip without name or time. From an unpacked source tarball there is none to make:
# it is the one the tree came from.
if [ -n "$own_checkout" ]; then
    git -C "$source" archive --format=tar --prefix="entrytable-$version/" "$commit" | gzip -9n >"$packages/$source_tarball"
    touch -d "@$SOURCE_DATE_EPOCH" "$packages/$source_tarball"
fi
export ENTRYTABLE_SOURCE=$source_tarball ENTRYTABLE_COMMIT=$commit

# Gives the tree under `root` fixed modes and times: programs 755, other files 644.
settle() {
    local root=$1
    find "$root" -type d -exec chmod 755 {} +
    find "$root" -type f -exec chmod 644 {} +
    find "$root" -type f \( -name entrytable -o -name entrytable.exe \) -exec chmod 755 {} +
    find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Strips a program, the compiler's version notes (.comment) included.
strip_program() { "$strip" --strip-all --remove-section=.comment "$1"; }

# cross_depends TOOL DEPENDS: DEPENDS (libc6, libgcc-s1, libstdc++6) with each floor
# the newest that any symbol version TOOL asks of that package's libraries needs.
cross_depends() {
    local tool=$1 entry package floor node version list=()
    local -A library_of=([libc6]='libc\.so|libm\.so|ld-linux' [libgcc-s1]='libgcc_s\.so' [libstdc++6]='libstdc\+\+\.so')
    IFS=, read -ra entries <<<"$2"
    for entry in "${entries[@]}"; do
        package=$(echo "$entry" | awk '{ print $1 }')
        [ -n "${library_of[$package]:-}" ] || { echo "pack.sh: no symbol versions known for $package" >&2; exit 1; }
        floor=
        for node in $(LC_ALL=C readelf -V --wide "$tool" |
            awk -v libs="${library_of[$package]}" '/File:/ { keep = $5 ~ libs } keep && /Name:/ { print $3 }'); do
            version=$(awk -v node="$node@$node" '$1 == node { print $2 }' \
                "/var/lib/dpkg/info/$package:$(dpkg --print-architecture).symbols")
            # The C library's oldest versions differ by architecture (GLIBC_2.17 is
            # ARM64's first): a version the file lacks is glibc's own number.
            [ -n "$version" ] || [[ ! $node =~ ^GLIBC_ ]] || version=${node#GLIBC_}
            [ -n "$version" ] || { echo "pack.sh: no version of $package defines $node" >&2; exit 1; }
            floor=$(printf '%s\n' "${floor:-0}" "$version" | sort -V | tail -n 1)
        done
        [ -n "$floor" ] || { echo "pack.sh: the tool asks no symbol version of $package" >&2; exit 1; }
        list+=("$package (>= $floor)")
    done
    (IFS=,; echo "${list[*]}") | sed 's/,/, /g'
}

crlf() { sed 's/$/\r/' "$1"; }

# The newest GLIBC_ symbol version a program asks for: the oldest C library it runs with.
glibc_floor() {
    LC_ALL=C objdump -T "$1" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1
}

case $target in
windows-*)
    root="$stage/zip"
    "$cmake" --install "$build" --component portable --prefix "$root" >/dev/null
    strip_program "$root/entrytable.exe"
    crlf "$source/LICENSE" >"$root/LICENSE.txt"
    cp "$page" "$root/entrytable.html"
    "$here/notices.sh" windows "$compiler" >"$stage/notices"
    # With a byte order mark, as the guides: Notepad reads the names in it right.
    { printf '\357\273\277' && crlf "$stage/notices"; } >"$root/NOTICES.txt"
    settle "$root"
    zip_file="$packages/entrytable-$version-$target.zip"
    rm -f "$zip_file"
    # No directory entries and no extra fields (owners, extended times): names, the
    # mode and one DOS time, which TZ=UTC makes the same everywhere.
    (cd "$root" && find . -type f | sed 's|^\./||' | sort | zip -q -X -9 "$zip_file" -@)
    ;;
linux-*)
    top="entrytable-$version-$target"
    root="$stage/tgz/$top"
    "$cmake" --install "$build" --component portable --prefix "$root" >/dev/null
    strip_program "$root/bin/entrytable"
    cp "$source/LICENSE" "$root/share/doc/entrytable/LICENSE"
    mkdir -p "$root/share/entrytable" && cp "$page" "$root/share/entrytable/"
    ENTRYTABLE_GLIBC=$(glibc_floor "$root/bin/entrytable") \
        "$here/notices.sh" linux "$compiler" >"$root/share/doc/entrytable/NOTICES"
    settle "$stage/tgz"
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$stage/tgz" -cf - "$top" | gzip -9n >"$packages/$top.tar.gz"

    # The .deb, as Debian builds packages: the dynamically linked tool, its
    # dependencies as dpkg-shlibdeps finds them in it.
    root="$stage/deb"
    "$cmake" --install "$build" --component deb --prefix "$root/usr" >/dev/null
    strip_program "$root/usr/bin/entrytable"
    mkdir -p "$root/usr/share/entrytable" && cp "$page" "$root/usr/share/entrytable/"
    mkdir -p "$stage/shlibs/debian" "$root/DEBIAN"
    printf 'Source: entrytable\n\nPackage: entrytable\nArchitecture: any\n' >"$stage/shlibs/debian/control"
    # A cross build finds its libraries in the cross compiler's folders, as packages of
    # that compiler (libc6-arm64-cross, libc6:arm64): on the target they are the plain
    # libc6 and its kind.
    multiarch=$("$compiler" -dumpmachine)
    depends=$(cd "$stage/shlibs" &&
        DEB_HOST_ARCH="$deb_arch" DEB_HOST_MULTIARCH="$multiarch" \
            dpkg-shlibdeps -O -l"/usr/$multiarch/lib" -e"$root/usr/bin/entrytable" 2>/dev/null |
        sed -n 's/^shlibs:Depends=//p' | sed -e 's/-[a-z0-9]*-cross\b//g' -e 's/:[a-z0-9]*\b//g')
    [ -n "$depends" ] || { echo "pack.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
    # The cross libraries have no symbols files, so there dpkg-shlibdeps takes the
    # newest version for a floor, or none: the floors come instead from the symbol
    # versions the tool asks for, each at the version of the package that brought it,
    # as this machine's own symbols files for the same libraries say (GLIBC_2.34 in
    # libc6 2.34, GLIBCXX_3.4.21 in libstdc++6 5).
    if [ "$deb_arch" != "$(dpkg --print-architecture)" ]; then
        depends=$(cross_depends "$root/usr/bin/entrytable" "$depends")
    fi
    # The browser page embeds parts of wasi-libc and libc++, linked statically.
    static_built_using=$(dpkg-query -W -f '${source:Package} (= ${source:Version})\n' wasi-libc \
        "$(dpkg -S /usr/lib/wasm32-wasi/libc++.a | cut -d: -f1)" | sort -u | paste -sd, | sed 's/,/, /g')
    settle "$root"
    # dpkg's own count: a KiB for each file, rounded up, and one for each folder.
    installed_size=$(find "$root/usr" -printf '%y %s\n' |
        awk '{ size += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print size }')
    cat >"$root/DEBIAN/control" <<EOF
Package: entrytable
Version: $version
Architecture: $deb_arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Static-Built-Using: $static_built_using
Section: text
Priority: optional
Description: turns Shift_JIS entry listings into table rows
 entrytable reads input.txt in the current directory, a listing of
 entries kept as Shift_JIS text with DOS line ends, and writes output.txt
 beside it: one table row per entry, |001|value|value|value|, with CR LF
 line breaks. It never decodes the text; bytes are compared and copied as
 they are.
EOF
    (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    touch -d "@$SOURCE_DATE_EPOCH" "$root/DEBIAN" "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    # dpkg-deb sorts the members and takes the times from SOURCE_DATE_EPOCH.
    dpkg-deb --root-owner-group -Zxz --build "$root" "$packages/entrytable_${version}_$deb_arch.deb" >/dev/null
    ;;
*)
    echo "pack.sh: no packages for $target" >&2
    exit 2
    ;;
esac

# The toolchain every package of the folder was built with, for a rebuild elsewhere.
"$here/buildinfo.sh" "$version" "$commit" >"$packages/entrytable-$version.buildinfo"
touch -d "@$SOURCE_DATE_EPOCH" "$packages/entrytable-$version.buildinfo"

shopt -s nullglob
(cd "$packages" && listed=(entrytable.html entrytable-*.buildinfo entrytable[-_]*.zip entrytable[-_]*.tar.gz \
    entrytable[-_]*.deb) && sha256sum -- "${listed[@]}" | sort -k 2 >SHA256SUMS)
echo "packed $target into $packages"
