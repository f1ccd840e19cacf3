#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Seeds for huewiden's reader targets: small pictures of each kind made from one GIF of the
# test corpus with ImageMagick, and palette files of each format. Usage: huewiden_seeds.sh
# SOURCE.gif DIR (DIR/png, DIR/jpeg, DIR/gif, DIR/bmp, DIR/palette are made).
set -eu
source=$1
out=$2
mkdir -p "$out/png" "$out/jpeg" "$out/gif" "$out/bmp" "$out/palette"
convert "$source[0]" -resize 40x30 "$out/png/rgb.png"
convert "$source[0]" -resize 40x30 -colors 16 "PNG8:$out/png/indexed.png"
convert "$source[0]" -resize 24x18 -alpha set -channel A -evaluate set 50% "$out/png/alpha.png"
convert "$source[0]" -resize 40x30 -interlace PNG "$out/png/interlaced.png"
convert "$source[0]" -resize 40x30 "$out/jpeg/baseline.jpg"
convert "$source[0]" -resize 40x30 -interlace JPEG "$out/jpeg/progressive.jpg"
convert "$source[0]" -resize 40x30 -colorspace CMYK "$out/jpeg/cmyk.jpg"
convert "$source[0]" -resize 40x30 "$out/gif/plain.gif"
convert "$source[0]" -resize 40x30 "$source[0]" -resize 40x30 -loop 0 "$out/gif/frames.gif"
convert "$source[0]" -resize 40x30 -type Palette "BMP3:$out/bmp/indexed.bmp"
convert "$source[0]" -resize 40x30 "BMP3:$out/bmp/rgb.bmp"
convert "$source[0]" -resize 40x30 -compress RLE -type Palette "BMP3:$out/bmp/rle.bmp"
cp "$out/png/indexed.png" "$out/gif/plain.gif" "$out/palette/"
printf 'GIMP Palette\nName: seed\nColumns: 4\n#\n  0   0   0\tblack\n255 255 255\twhite\n' \
  >"$out/palette/seed.gpl"
printf 'JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n' >"$out/palette/seed.pal"
head -c 768 /dev/zero >"$out/palette/seed.act"
{ printf '\375\014\117\004\000\000\003'; head -c 768 /dev/zero; } >"$out/palette/seed.plt"
