#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The C libraries the web page compiles in (libimagequant, pixman, giflib), as Debian's source
# packages of exactly the versions installed on this machine, so that the page picks the same
# colours, scales the same way and writes the same bytes as the native huewiden.
#
#   scripts/web-sources.sh [DIR]     (default: .cache/web-sources)
#
# apt-get runs with a private configuration of its own: the system's Debian entries with
# deb-src in place of deb, its own lists and cache, so the machine's apt setup is not changed.
# apt checks every file it fetches (the .dsc and the tarballs) against the hashes in the
# signed Sources index, and dpkg-source checks the tarballs against the .dsc before it
# unpacks them with Debian's patches applied. A package already unpacked is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-.cache/web-sources}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# Source package name, and the binary package whose installed version is wanted.
packages=(
  "libimagequant libimagequant0"
  "pixman libpixman-1-0"
  "giflib libgif7"
)

wanted=()
for entry in "${packages[@]}"; do
  read -r source binary <<<"$entry"
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null) || {
    echo "web-sources.sh: $binary is not installed (scripts/install-deps.sh run)" >&2
    exit 69
  }
  upstream=${version#*:}
  upstream=${upstream%-*}
  if [ -f "$dest/$source-$upstream/.mode13-unpacked" ] &&
    [ "$(cat "$dest/$source-$upstream/.mode13-unpacked")" = "$version" ]; then
    continue
  fi
  wanted+=("$source=$version")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

apt_dir=$(mktemp -d "${TMPDIR:-/tmp}/mode13-apt.XXXXXX")
trap 'rm -rf "$apt_dir"' EXIT
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The system's Debian entries, as source entries.
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt_dir/sources.list.d/debian-src.list"
done
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
done
apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::Status=/var/lib/dpkg/status" -o "APT::Sandbox::User=$(id -un)")
"${apt[@]}" update >"$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2
  echo "web-sources.sh: could not read Debian's source index" >&2
  exit 69
}
work=$(mktemp -d "$dest/.fetch.XXXXXX")
trap 'rm -rf "$apt_dir" "$work"' EXIT
for want in "${wanted[@]}"; do
  source=${want%%=*}
  version=${want#*=}
  upstream=${version#*:}
  upstream=${upstream%-*}
  mkdir -p "$work/$source"
  # Each file of the source package with its size and SHA-256 from the signed index; every
  # download is checked against that hash.
  "${apt[@]}" source --print-uris "$want" 2>/dev/null | grep "^'" >"$work/$source.uris" || {
    echo "web-sources.sh: no source package $want in Debian's index" >&2
    exit 69
  }
  debian_part=""
  while read -r uri file _size hash; do
    uri=${uri//\'/}
    if /usr/lib/apt/apt-helper download-file "$uri" "$work/$source/$file" "$hash" \
      >"$work/download.log" 2>&1; then
      continue
    fi
    case $file in
      *.dsc | *.orig.tar.*)
        cat "$work/download.log" >&2
        echo "web-sources.sh: could not fetch $file" >&2
        exit 69
        ;;
      *) debian_part=$file ;;
    esac
  done <"$work/$source.uris"
  dsc=$(ls "$work/$source/"*.dsc)
  tree="$work/$source-$upstream"
  if [ -z "$debian_part" ]; then
    # Checks every tarball against the .dsc's checksums (the .dsc's own signature would
    # need debian-keyring; the .dsc itself has been checked against the signed index).
    dpkg-source -q -x "$dsc" "$tree" >"$work/unpack.log" 2>&1 || {
      cat "$work/unpack.log" >&2
      exit 1
    }
  else
    # The mirror lacks the Debian part: the upstream tarball alone, checked against the
    # .dsc's SHA-256 line for it.
    orig=$(cd "$work/$source" && ls ./*.orig.tar.*)
    orig=${orig#./}
    expected=$(awk -v f="$orig" '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s && $3==f {print $1}' "$dsc")
    actual=$(sha256sum "$work/$source/$orig" | cut -d' ' -f1)
    if [ -z "$expected" ] || [ "$expected" != "$actual" ]; then
      echo "web-sources.sh: $orig does not match $(basename "$dsc")" >&2
      exit 1
    fi
    mkdir -p "$tree"
    tar -xf "$work/$source/$orig" -C "$tree" --strip-components=1
    echo "web-sources.sh: $debian_part is not on the mirror; $source is Debian's upstream tarball without it" >&2
  fi
  echo "$version" >"$tree/.mode13-unpacked"
  rm -rf "${dest:?}/$source-$upstream"
  mv "$tree" "$dest/"
  echo "web-sources.sh: $source $version in $dest/$source-$upstream"
done
