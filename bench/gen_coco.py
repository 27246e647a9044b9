#!/usr/bin/env python3
"""Writes a synthetic COCO instances file of the size of the largest public one.

    bench/gen_coco.py OUT.json [--images N] [--annotations M] [--points P]

Images of 640 by 480 named 000000000001.jpg on, annotations spread over
them at random with a polygon of P points each (the polygons make most of
the bytes, as in the real file), and about one annotation in a hundred
with a fault the cleaning removes (a box beyond the image, no whole-pixel
width, an unknown category). The output is the same for the same
arguments; it is written as it goes, so memory stays small.
"""
import argparse
import json
import random

SEED = 20240601


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--images", type=int, default=120000)
    p.add_argument("--annotations", type=int, default=860000)
    p.add_argument("--points", type=int, default=24)
    a = p.parse_args()
    rng = random.Random(SEED)
    with open(a.out, "w") as f:
        f.write('{"info": {"description": "synthetic instances", "version": "1.0", '
                '"year": 2017}, "licenses": [{"id": 1, "name": "synthetic", "url": ""}],\n')
        f.write('"images": [\n')
        for k in range(1, a.images + 1):
            f.write('%s{"license": 1, "file_name": "%012d.jpg", "coco_url": "", '
                    '"height": 480, "width": 640, "date_captured": "2013-11-14 17:02:52", '
                    '"id": %d}' % (",\n" if k > 1 else "", k, k))
        f.write('\n],\n"annotations": [\n')
        for k in range(1, a.annotations + 1):
            w = round(rng.uniform(8, 300), 2)
            h = round(rng.uniform(8, 200), 2)
            x = round(rng.uniform(0, 640 - w), 2)
            y = round(rng.uniform(0, 480 - h), 2)
            category = rng.randint(1, 80)
            fault = rng.random()
            if fault < 0.004:
                x = 640 - w / 2
            elif fault < 0.008:
                w = 0.5
            elif fault < 0.01:
                category = 99
            poly = []
            for _ in range(a.points):
                poly.append(round(x + rng.uniform(0, w), 2))
                poly.append(round(y + rng.uniform(0, h), 2))
            f.write('%s{"segmentation": [%s], "area": %s, "iscrowd": 0, "image_id": %d, '
                    '"bbox": [%s, %s, %s, %s], "category_id": %d, "id": %d}'
                    % (",\n" if k > 1 else "", json.dumps(poly), round(w * h, 4),
                       rng.randint(1, a.images), x, y, w, h, category, k))
        f.write('\n],\n"categories": [\n')
        f.write(",\n".join('{"supercategory": "thing", "id": %d, "name": "class%d"}' % (c, c)
                           for c in range(1, 81)))
        f.write("\n]}\n")


if __name__ == "__main__":
    main()
