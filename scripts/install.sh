#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# make install: installs the build tree BUILD, stripped, below DESTDIR when that is set, and
# notes beside CMake's manifest (BUILD/install_dirs.txt) the directories the install makes,
# so that make uninstall can take away exactly what was not there before.
#
#   install.sh BUILD [PREFIX]
#
# PREFIX, when given, replaces the one BUILD was configured with.
set -eu
build=${1:?usage: install.sh BUILD [PREFIX]}
destdir=${DESTDIR:-}
if [ $# -ge 2 ]; then
  set -- --prefix "$2"
else
  set --
fi

# Where the files go, from an install into a scratch directory.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
DESTDIR=$probe cmake --install "$build" "$@" >/dev/null
dirs=$build/install_dirs.txt
{
  [ -f "$dirs" ] && cat "$dirs"
  while IFS= read -r file || [ -n "$file" ]; do
    dir=$(dirname -- "$file")
    while [ "$dir" != / ] && [ ! -d "$destdir$dir" ]; do
      echo "$dir"
      dir=$(dirname -- "$dir")
    done
  done <"$build/install_manifest.txt"
} | sort -u >"$dirs.new"
mv "$dirs.new" "$dirs"

DESTDIR=$destdir cmake --install "$build" --strip "$@"
