#!/usr/bin/python3
"""Check images the way a Python user would: open and fully load each with
Pillow (python3-pil), on a multiprocessing pool.

    /usr/bin/python3 bench/pillow_load.py [--jobs N] [--reps R] DIR

Loads every *.jpg in DIR once to start the workers and warm the cache, then
R times, and prints one JSON line with the best run: images, seconds,
images_per_second.
"""
import argparse
import json
import multiprocessing
import os
import time

from PIL import Image


def load(path):
    with Image.open(path) as im:
        im.load()
    return 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("dir")
    a = ap.parse_args()
    paths = sorted(os.path.join(a.dir, n) for n in os.listdir(a.dir) if n.endswith(".jpg"))
    chunk = max(1, len(paths) // (8 * a.jobs))
    with multiprocessing.Pool(a.jobs) as pool:
        pool.map(load, paths, chunk)
        best = None
        for _ in range(a.reps):
            t0 = time.perf_counter()
            loaded = sum(pool.map(load, paths, chunk))
            t = time.perf_counter() - t0
            best = t if best is None else min(best, t)
    print(json.dumps({"images": loaded, "seconds": best, "images_per_second": loaded / best}))


if __name__ == "__main__":
    main()
