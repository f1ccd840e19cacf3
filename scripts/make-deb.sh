#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make deb: the Debian package, built with dpkg-buildpackage from a copy of the source tree
# (the files git tracks, as they are in the work tree) in build-deb/, then checked with
# lintian, which must find no error and no warning. The package and the build's log end up in
# build-deb/; nothing is written beside the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

version=$(sed -n 's/^project(mode13 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$packaged" ]; then
  echo "make deb: CMakeLists.txt says version $version, debian/changelog $packaged" >&2
  exit 1
fi
if ! grep -q "^\* Noteworthy changes in release $version\$" NEWS; then
  echo "make deb: NEWS has no entry for release $version" >&2
  exit 1
fi

out=build-deb
tree=$out/mode13-$version
rm -rf "$out"
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files only: no build trees, no local leftovers. A tracked file deleted in the
  # work tree is left out.
  git ls-files -z | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$tree"
else
  # An unpacked release tarball: everything but build trees.
  tar --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
fi

log=$out/build.log
echo "make deb: building mode13 $version (log: $log)"
if ! (cd "$tree" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$log" 2>&1; then
  echo "make deb: dpkg-buildpackage failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
changes=$(ls "$out"/mode13_"$version"_*.changes)
echo "make deb: lintian $changes"
lintian --fail-on error,warning --display-info "$changes"
ls "$out"/*.deb
