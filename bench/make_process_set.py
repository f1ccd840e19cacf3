#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the whole-process benchmark's pictures: 2,048 x 4,096, the widest picture the
# converter takes and twice as tall, of every kind of make_gif_set.py (photos plain,
# interlaced and dithered, flat cartoons, a logo, a screenshot, pixel art, noise), written by
# its encoders, each encoder's own LZW stream kept.
#
#   bench/make_process_set.py DIR     writes DIR/<kind>-<encoder>.gif, skipping what is there
import sys

from PIL import Image

import make_gif_set as kinds

WIDTH, HEIGHT = 2048, 4096


def pictures():
    """(name, maker) for every picture; makers write the GIF at the path given."""
    photo = kinds.photo(WIDTH, HEIGHT, 11)
    flat = kinds.cartoon(WIDTH, HEIGHT, 12)
    yield "photo-imagemagick", lambda p: kinds.with_imagemagick(photo, p)
    yield "photo-interlaced-imagemagick", lambda p: kinds.with_imagemagick(
        photo, p, interlace=True)
    yield "photo-dithered-pillow", lambda p: kinds.with_pillow(
        photo, p, dither=Image.Dither.FLOYDSTEINBERG)
    yield "photo-giflib", lambda p: kinds.with_giflib(photo, p)
    yield "cartoon-pillow", lambda p: kinds.with_pillow(flat, p)
    yield "cartoon-interlaced-pillow", lambda p: kinds.with_pillow(flat, p, interlace=True)
    yield "cartoon-gifsicle", lambda p: kinds.with_gifsicle(flat, p)
    # Pillow keeps a table of 256 entries, which the converter takes; two colours are used.
    yield "logo-2colour-pillow", lambda p: kinds.with_pillow(
        kinds.logo(WIDTH, HEIGHT), p, colours=2)
    yield "screenshot-pillow", lambda p: kinds.with_pillow(
        kinds.screenshot(WIDTH, HEIGHT, 13), p)
    yield "pixel-art-imagemagick", lambda p: kinds.with_imagemagick(
        kinds.pixel_art(8, 14).resize((WIDTH, HEIGHT), Image.NEAREST), p, colours=32)
    yield "noise-pillow", lambda p: kinds.with_pillow(kinds.noise(WIDTH, HEIGHT, 15), p)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_process_set.py DIR")
    kinds.write_set(sys.argv[1], pictures())


if __name__ == "__main__":
    main()
