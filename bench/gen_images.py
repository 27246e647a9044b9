#!/usr/bin/python3
"""Write photo-like JPEGs for timing the image checks (bench/run-images).

    /usr/bin/python3 bench/gen_images.py [--count N] [--seed S] OUT_DIR

Each image is 500x375 (the common Pascal VOC size), made of colour
gradients, a few blurred shapes and sensor-like noise, saved by Pillow
(python3-pil) at quality 90: about 100 KB each, real JPEGs that decode.
The same flags give the same files.
"""
import argparse
import os
import random

from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 500, 375


def photo(rng):
    r = Image.linear_gradient("L").rotate(rng.uniform(0, 360)).resize((WIDTH, HEIGHT))
    g = Image.radial_gradient("L").resize((WIDTH, HEIGHT))
    b = Image.linear_gradient("L").transpose(Image.Transpose.FLIP_LEFT_RIGHT).resize((WIDTH, HEIGHT))
    im = Image.merge("RGB", (r, g, b))
    draw = ImageDraw.Draw(im)
    for _ in range(rng.randint(4, 12)):
        x, y = rng.randint(-50, WIDTH), rng.randint(-50, HEIGHT)
        w, h = rng.randint(20, 250), rng.randint(20, 200)
        colour = tuple(rng.randint(0, 255) for _ in range(3))
        shape = draw.ellipse if rng.random() < 0.5 else draw.rectangle
        shape((x, y, x + w, y + h), fill=colour)
    im = im.filter(ImageFilter.GaussianBlur(rng.uniform(1.0, 3.0)))
    noise = Image.effect_noise((WIDTH, HEIGHT), rng.uniform(45, 70)).convert("RGB")
    return Image.blend(im, noise, 0.4)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("out")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rng = random.Random(a.seed)
    total = 0
    for k in range(a.count):
        path = os.path.join(a.out, "%06d.jpg" % k)
        photo(rng).save(path, "JPEG", quality=90)
        total += os.path.getsize(path)
    print("%d images, %.1f KB on average, in %s" % (a.count, total / a.count / 1000, a.out))


if __name__ == "__main__":
    main()
