#!/usr/bin/python3
"""Writes the small images the tests of src/duplicates read, into this folder.

    src/duplicates/testdata/make_testdata.py

One smooth scene in each format the perceptual hash decodes (JPEG, also as
CMYK and progressive; PNG; WebP), the same scene half the size, and another
scene: real images made by Pillow (python3-pil), committed so that the
tests need no Python; run this again only to change them.
"""
import math
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def scene(width, height, phase):
    """Colour hills and ripples, changing with `phase`."""
    im = Image.new("RGB", (width, height))
    pixels = []
    for y in range(height):
        for x in range(width):
            u, v = x / width, y / height
            g = 128 + 50 * math.sin(5 * u + phase) * math.cos(4 * v + phase) \
                + 30 * math.cos(9 * u * v + 2) \
                + 25 * math.sin(23 * u + 3 * phase) * math.sin(17 * v) \
                + 20 * math.cos(31 * (u - v) + phase)
            g = max(0, min(255, int(g)))
            pixels.append((g, (g + 60) % 256 if phase else 255 - g, 255 - g))
    im.putdata(pixels)
    return im


def main():
    hills = scene(320, 240, 0)
    hills.save(os.path.join(HERE, "hills.jpg"), quality=90)
    hills.save(os.path.join(HERE, "hills_progressive.jpg"), quality=60,
               progressive=True)
    hills.convert("CMYK").save(os.path.join(HERE, "hills_cmyk.jpg"),
                               quality=90)
    hills.save(os.path.join(HERE, "hills.png"), optimize=True)
    hills.save(os.path.join(HERE, "hills.webp"), quality=80)
    hills.resize((160, 120), Image.LANCZOS).save(
        os.path.join(HERE, "hills_half.jpg"), quality=75)
    scene(320, 240, 2.5).save(os.path.join(HERE, "other.jpg"), quality=90)


if __name__ == "__main__":
    main()
