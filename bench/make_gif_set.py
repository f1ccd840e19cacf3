#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the decoding benchmark's set of GIF87a pictures: every kind of picture the field has
# (photos with and without dithering, interlaced, flat cartoons, 2- and 16-colour logos with
# full and small tables, noise, screenshots, pixel art, tiny, tall), each written by one of
# four encoders (ImageMagick, Pillow, gifsicle, giflib), so that no picture is one the decoder
# was tuned on. The sources are drawn here from fixed seeds: the same set on every machine.
#
#   bench/make_gif_set.py DIR     writes DIR/<kind>-<encoder>.gif, skipping what is there
#
# Each encoder's own LZW stream is kept; only what a GIF87a reader does not take is taken out
# of the file afterwards (extension blocks, frames after the first) and the signature set to
# GIF87a, so the raster bytes are exactly the encoder's.
import os
import random
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter

CONVERT = "/usr/bin/convert"  # ImageMagick's own, whatever else is on PATH


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def sub_blocks(data, at):
    """The offset just past a run of sub-blocks starting at `at`."""
    while True:
        size = data[at]
        at += 1 + size
        if size == 0:
            return at


def as_gif87a(data):
    """The file's header, its first image and a trailer, signed GIF87a."""
    if data[:3] != b"GIF":
        raise ValueError("not a GIF")
    at = 13
    if data[10] & 0x80:
        at += 3 << ((data[10] & 7) + 1)
    out = bytearray(b"GIF87a" + data[6:at])
    while at < len(data):
        block = data[at]
        if block == 0x21:  # an extension: label, then sub-blocks
            at = sub_blocks(data, at + 2)
        elif block == 0x2C:
            start = at
            at += 10
            if data[start + 9] & 0x80:
                at += 3 << ((data[start + 9] & 7) + 1)
            at = sub_blocks(data, at + 1)  # the LZW minimum code size, then the raster
            out += data[start:at] + b"\x3b"
            return bytes(out)
        else:
            break
    raise ValueError("no image")


# Sources, drawn from fixed seeds.
def photo(width, height, seed):
    """A photograph's kind of picture: smooth regions, edges and fine texture."""
    rng = random.Random(seed)
    base = Image.linear_gradient("L").resize((width, height)).convert("RGB")
    sky = Image.merge("RGB", [Image.linear_gradient("L").rotate(a).resize((width, height))
                              for a in (0, 90, 45)])
    picture = Image.blend(base, sky, 0.6)
    draw = ImageDraw.Draw(picture)
    for _ in range(60):
        x, y = rng.randrange(width), rng.randrange(height)
        r = rng.randrange(max(4, width // 40), max(8, width // 6))
        colour = tuple(rng.randrange(256) for _ in range(3))
        draw.ellipse((x - r, y - r, x + r, y + r), fill=colour)
    picture = picture.filter(ImageFilter.GaussianBlur(max(1, width // 200)))
    noise = Image.effect_noise((width, height), 24).convert("RGB")
    return Image.blend(picture, noise, 0.12)


def cartoon(width, height, seed):
    """Flat colours with hard edges, as drawn art and diagrams have."""
    rng = random.Random(seed)
    picture = Image.new("RGB", (width, height), (90, 160, 230))
    draw = ImageDraw.Draw(picture)
    for _ in range(40):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        x1, y1 = x0 + rng.randrange(20, width // 3), y0 + rng.randrange(20, height // 3)
        colour = tuple(rng.randrange(0, 256, 32) for _ in range(3))
        if rng.random() < 0.5:
            draw.rectangle((x0, y0, x1, y1), fill=colour, outline=(0, 0, 0), width=3)
        else:
            draw.ellipse((x0, y0, x1, y1), fill=colour, outline=(0, 0, 0), width=3)
    return picture


def logo(width, height):
    picture = Image.new("RGB", (width, height), (255, 255, 255))
    draw = ImageDraw.Draw(picture)
    for i in range(8):
        r = (i + 1) * min(width, height) // 18
        draw.ellipse((width // 2 - r, height // 2 - r, width // 2 + r, height // 2 + r),
                     outline=(0, 0, 0), width=max(2, width // 100))
    draw.rectangle((width // 10, height // 10, width // 4, height // 3), fill=(0, 0, 0))
    return picture


def screenshot(width, height, seed):
    """Windows, bars and lines of text on a desktop."""
    rng = random.Random(seed)
    picture = Image.new("RGB", (width, height), (58, 110, 165))
    draw = ImageDraw.Draw(picture)
    for w in range(6):
        x0, y0 = rng.randrange(width // 2), rng.randrange(height // 2)
        x1, y1 = x0 + rng.randrange(300, width // 2), y0 + rng.randrange(200, height // 2)
        draw.rectangle((x0, y0, x1, y1), fill=(236, 236, 236), outline=(40, 40, 40))
        draw.rectangle((x0, y0, x1, y0 + 22), fill=(0, 60, 140))
        draw.text((x0 + 6, y0 + 5), "Window %d - mode13" % w, fill=(255, 255, 255))
        for line in range(y0 + 30, y1 - 12, 14):
            words = " ".join("%x" % rng.randrange(1 << 20) for _ in range(8))
            draw.text((x0 + 8, line), words, fill=(20, 20, 20))
    draw.rectangle((0, height - 28, width, height), fill=(200, 200, 200))
    return picture


def pixel_art(scale, seed):
    """A 320 x 200 sprite scene in 32 colours, enlarged by repeating pixels."""
    rng = random.Random(seed)
    palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(32)]
    picture = Image.new("RGB", (320, 200), palette[0])
    draw = ImageDraw.Draw(picture)
    for _ in range(120):
        x, y = rng.randrange(320), rng.randrange(200)
        draw.rectangle((x, y, x + rng.randrange(2, 24), y + rng.randrange(2, 16)),
                       fill=palette[rng.randrange(32)])
    return picture.resize((320 * scale, 200 * scale), Image.NEAREST)


def noise(width, height, seed):
    rng = random.Random(seed)
    picture = Image.new("P", (width, height))
    picture.putdata([rng.randrange(256) for _ in range(width * height)])
    picture.putpalette([rng.randrange(256) for _ in range(768)])
    return picture


# Encoders. Each takes an RGB (or palette) picture and the GIF's path.
def with_pillow(picture, path, colours=256, dither=Image.Dither.NONE, interlace=False):
    """Pillow writes the whole 256-entry table, whatever the number of colours used."""
    if picture.mode != "P":
        picture = picture.quantize(colours, method=Image.Quantize.MEDIANCUT, dither=dither)
    picture.save(path, "GIF", interlace=interlace, optimize=False)


def with_imagemagick(picture, path, colours=256, dither=False, interlace=False, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.png")
        picture.convert("RGB").save(source)
        run(CONVERT, source, "-dither", "FloydSteinberg" if dither else "None", "-colors",
            str(colours), "-interlace", "GIF" if interlace else "None", *extra, "GIF87:" + path)


def with_gifsicle(picture, path, colours=256, level="-O2"):
    with tempfile.TemporaryDirectory() as tmp:
        first = os.path.join(tmp, "first.gif")
        with_pillow(picture, first, colours)
        # gifsicle encodes the raster again, with a table as small as the colours used.
        run("gifsicle", level, "--colors", str(colours), "--no-comments", "--no-extensions",
            first, "-o", path)


def with_giflib(picture, path):
    """giflib's own quantiser (256 colours) and encoder, through its gif2rgb tool reading raw
    RGB from standard input (its -c and -o fail to allocate in giflib 5.2)."""
    with open(path, "wb") as out:
        subprocess.run(["gif2rgb", "-1", "-s", str(picture.width), str(picture.height)],
                       input=picture.convert("RGB").tobytes(), stdout=out, check=True,
                       stderr=subprocess.PIPE)


def pictures():
    """(name, maker) for every picture of the set; makers write the GIF at the path given."""
    big = photo(1920, 1080, 1)
    small_photo = photo(640, 480, 2)
    flat = cartoon(1024, 768, 3)
    yield "photo-1920x1080-imagemagick", lambda p: with_imagemagick(big, p)
    yield "photo-interlaced-imagemagick", lambda p: with_imagemagick(big, p, interlace=True)
    yield "photo-dithered-pillow", lambda p: with_pillow(big, p, dither=Image.Dither.FLOYDSTEINBERG)
    yield "photo-dithered-interlaced-pillow", lambda p: with_pillow(
        big, p, dither=Image.Dither.FLOYDSTEINBERG, interlace=True)
    yield "photo-640x480-pillow", lambda p: with_pillow(small_photo, p)
    yield "photo-640x480-giflib", lambda p: with_giflib(small_photo, p)
    yield "photo-dithered-imagemagick", lambda p: with_imagemagick(small_photo, p, dither=True)
    yield "cartoon-pillow", lambda p: with_pillow(flat, p)
    yield "cartoon-gifsicle", lambda p: with_gifsicle(flat, p)
    yield "cartoon-giflib", lambda p: with_giflib(flat, p)
    yield "logo-2colour-full-table-pillow", lambda p: with_pillow(logo(800, 600), p, colours=2)
    yield "logo-2colour-small-table-gifsicle", lambda p: with_gifsicle(logo(800, 600), p, colours=2)
    yield "logo-2colour-imagemagick", lambda p: with_imagemagick(logo(1024, 768), p, colours=2)
    yield "logo-16colour-imagemagick", lambda p: with_imagemagick(flat, p, colours=16)
    yield "logo-16colour-gifsicle", lambda p: with_gifsicle(flat, p, colours=16)
    yield "dithered-2colour-imagemagick", lambda p: with_imagemagick(
        small_photo, p, colours=2, dither=True)
    yield "noise-1024x1024-pillow", lambda p: with_pillow(noise(1024, 1024, 4), p)
    yield "noise-512x512-gifsicle", lambda p: with_gifsicle(noise(512, 512, 5), p, level="-O1")
    yield "screenshot-1280x800-pillow", lambda p: with_pillow(screenshot(1280, 800, 6), p)
    yield "screenshot-1280x800-imagemagick", lambda p: with_imagemagick(
        screenshot(1280, 800, 6), p)
    yield "pixel-art-1280x800-pillow", lambda p: with_pillow(pixel_art(4, 7), p, colours=32)
    yield "pixel-art-320x200-gifsicle", lambda p: with_gifsicle(pixel_art(1, 7), p, colours=32)
    yield "tiny-16x16-pillow", lambda p: with_pillow(photo(16, 16, 8), p)
    yield "tiny-64x64-imagemagick", lambda p: with_imagemagick(photo(64, 64, 9), p)
    yield "tall-2048x8192-imagemagick", lambda p: with_imagemagick(photo(2048, 8192, 10), p)


def write_set(out, made_pictures):
    """Writes each (name, maker) picture as out/<name>.gif in GIF87a, skipping what is there;
    a picture is made under a fresh name and renamed, so none is ever half-written."""
    os.makedirs(out, exist_ok=True)
    for name, make in made_pictures:
        path = os.path.join(out, name + ".gif")
        if os.path.exists(path):
            continue
        fd, made = tempfile.mkstemp(suffix=".gif", dir=out)
        os.close(fd)
        try:
            make(made)
            with open(made, "rb") as f:
                data = as_gif87a(f.read())
            with open(made, "wb") as f:
                f.write(data)
            os.replace(made, path)
        finally:
            if os.path.exists(made):
                os.unlink(made)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_gif_set.py DIR")
    write_set(sys.argv[1], pictures())


if __name__ == "__main__":
    main()
