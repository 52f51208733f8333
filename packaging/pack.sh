#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Packs a build: the Windows .zip, or the Linux .tar.gz and .deb, each with the browser
# page, and the page on its own beside them, so that a commit gives the same bytes
# whoever builds it, wherever, whenever: every time is SOURCE_DATE_EPOCH (the last
# commit's, unless set), every member in name order, owned by root, with fixed modes,
# whatever the builder's umask, user, time zone or file system. Then lists the page and
# every package of the folder in SHA256SUMS.
# Usage: pack.sh TARGET VERSION SOURCE_DIR BUILD_DIR PACKAGE_DIR CMAKE COMPILER STRIP \
#            [DEB_ARCH MAINTAINER]
set -euo pipefail
target=$1 version=$2 source=$3 build=$4 packages=$5 cmake=$6 compiler=$7 strip=$8
deb_arch=${9:-} maintainer=${10:-}
here=$(cd "$(dirname "$0")" && pwd)

umask 022
export TZ=UTC LC_ALL=C
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || {
        echo "pack.sh: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2
        exit 1
    }
fi
export SOURCE_DATE_EPOCH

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
cp "$page" "$packages/entrytable.html"
touch -d "@$SOURCE_DATE_EPOCH" "$packages/entrytable.html"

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

crlf() { sed 's/$/\r/' "$1"; }

case $target in
windows-*)
    root="$stage/zip"
    "$cmake" --install "$build" --component portable --prefix "$root" >/dev/null
    strip_program "$root/entrytable.exe"
    crlf "$source/LICENSE" >"$root/LICENSE.txt"
    cp "$page" "$root/entrytable.html"
    "$here/notices.sh" windows "$compiler" >"$stage/notices"
    crlf "$stage/notices" >"$root/NOTICES.txt"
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

shopt -s nullglob
(cd "$packages" && listed=(entrytable.html entrytable[-_]*.zip entrytable[-_]*.tar.gz entrytable[-_]*.deb) &&
    sha256sum -- "${listed[@]}" | sort -k 2 >SHA256SUMS)
echo "packed $target into $packages"
