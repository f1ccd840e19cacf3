#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Eight pictures of one game from a Debian package, for the shared-palette benchmark: the
# 640 x 480 backgrounds of frozen-bubble-data, made opaque over black (as huewiden shows a
# transparent part) so that every tool is given the same pixels. Usage: debian_pictures.sh
# DIR; DIR gets p1.png .. p8.png, and p1.rgb .. p8.rgb with their raw pixels. Fetches the
# package with apt-get download when DIR has no pictures yet.
set -eu
dir=$1
mkdir -p "$dir"
[ -f "$dir/p8.rgb" ] && exit 0
cd "$dir"
[ -f frozen-bubble-data.deb ] || { apt-get download frozen-bubble-data >/dev/null && mv frozen-bubble-data_*.deb frozen-bubble-data.deb; }
rm -rf package && dpkg-deb -x frozen-bubble-data.deb package
gfx=package/usr/share/games/frozen-bubble/gfx
n=0
for picture in back_one_player back_multiplayer backgrnd back_netgame back_hiscores \
               level_editor back_paused menu/back_start; do
  n=$((n + 1))
  convert "$gfx/$picture.png" -background black -alpha remove -alpha off -type TrueColor \
    "PNG24:p$n.png"
  convert "p$n.png" -depth 8 "rgb:p$n.rgb"
done
rm -rf package
