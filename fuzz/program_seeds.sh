#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# program_seeds.sh GIF_DIR OUT_DIR: seeds for the whole-program fuzzer, each a GIF of the
# directory (up to 64 KiB) behind the bytes that choose the display, the disk space and the
# keys (see program_fuzz.cpp): interpolation with a saved zoom on the graphics screen, colour
# averaging in memory, a declined estimate then interpolation and exit at the zoom, and a
# reused earlier work file on a monochrome display.
set -eu
mkdir -p "$2"
n=0
find "$1" -name '*.gif' -size -64k | sort | while read -r gif; do
  n=$((n + 1))
  printf '\000\003\004\004\017\007\007' | cat - "$gif" > "$2/zoom-$n"
  printf '\001\003\002\005\000' | cat - "$gif" > "$2/average-$n"
  printf '\000\003\004\005\002\004\006' | cat - "$gif" > "$2/declined-$n"
  printf '\202\003\001\004' | cat - "$gif" > "$2/reused-$n"
done
