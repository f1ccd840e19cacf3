#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# make uninstall: removes every file make install put, as CMake's install manifest lists
# them (below DESTDIR when that is set), then the directories that install made (as
# install.sh noted them beside the manifest) and mode13's own (lib/.../mode13,
# share/doc/mode13), each only when it is left empty. A link is removed as a link, never
# followed.
#
#   uninstall.sh MANIFEST
set -eu
manifest=${1:?usage: uninstall.sh MANIFEST}
destdir=${DESTDIR:-}
if [ ! -f "$manifest" ]; then
  echo "make uninstall: $manifest is missing: nothing was installed from this tree" >&2
  exit 1
fi

removed=0
dirs=
# The manifest's last line has no newline.
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  # CMake lists the files with DESTDIR in front when it was set at install time.
  case $file in
    "$destdir"/*) ;;
    *) file=$destdir$file ;;
  esac
  if [ -f "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
    removed=$((removed + 1))
  fi
  dirs="$dirs$(dirname -- "$file")
"
done <"$manifest"

made=$(dirname -- "$manifest")/install_dirs.txt
[ -f "$made" ] && dirs="$dirs$(sed "s|^|$destdir|" "$made")
"
# Deepest first, so that a folder is empty when its parent is tried.
printf '%s' "$dirs" | sort -ru | while IFS= read -r dir; do
  [ -n "$dir" ] || continue
  case $dir in
    */mode13 | */mode13/*) ;;
    *) grep -qxF -- "${dir#"$destdir"}" "$made" 2>/dev/null || continue ;;
  esac
  rmdir -- "$dir" 2>/dev/null && echo "removed $dir/"
done
echo "make uninstall: $removed files removed"
