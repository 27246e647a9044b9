#!/usr/bin/env python3
"""Write a synthetic Pascal VOC dataset for benchmarking annosift.

    python3 bench/gen_dataset.py [--entries N] [--image-kb K] [--seed S] OUT_ROOT

OUT_ROOT receives Annotations/ and JPEGImages/; a summary of what was
written goes to OUT_ROOT.json (or --meta PATH), including the summary line
that a correct cleaning run must print.  The output is a pure function of
the flags: the same flags give the same files, byte for byte.

What the dataset holds, roughly:
  - annotations of 1-2 KB in the usual VOC layout with 1-10 objects
    (fewer objects more often), some with an XML declaration, some with a
    root attribute, a few with non-ASCII owner names;
  - about 10% of all boxes invalid (zero or sub-pixel width or height,
    or written in reverse), about 5% of extreme shape (one side at least
    six times the other);
  - about 3% of entries without their image, about 2% of entries whose
    every object is removed;
  - images of random bytes, K KB on average (+-25%), framed by the JPEG
    start and end markers but not decodable: the images are only copied.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import time

from reference import classify_box  # the same verdict as the plain script

GENERATOR_VERSION = 1

CLASSES = ["aeroplane", "bicycle", "bird", "boat", "bottle", "bus", "car", "cat",
           "chair", "cow", "diningtable", "dog", "horse", "motorbike", "person",
           "pottedplant", "sheep", "sofa", "train", "tvmonitor"]
POSES = ["Unspecified", "Left", "Right", "Frontal", "Rear"]
SIZES = [(500, 375), (375, 500), (500, 333), (333, 500), (640, 480), (480, 640), (500, 500)]
OWNERS_ASCII = ["Jane Smith", "Ravi Kumar", "Tom Baker", "Chen Wei", "Anna Lee", "Marco Rossi"]
OWNERS_OTHER = ["Hélène Dupré", "José Núñez", "Jürgen Müller", "Åsa Öberg", "Zoë Ørsted"]
OBJECT_COUNT_WEIGHTS = [30, 26, 18, 10, 6, 4, 2, 2, 1, 1]  # for 1..10 objects

# Shares of the boxes that are not the one kept box of an entry; tuned so
# that about 10% and 5% of all boxes end up invalid and extreme.
P_INVALID = 0.145
P_EXTREME = 0.07
P_NO_IMAGE = 0.03
P_ALL_REMOVED = 0.02


def coord(rng, v):
    """A coordinate as text: mostly whole pixels, sometimes one decimal."""
    if rng.random() < 0.15:
        return "%.1f" % v
    return "%d" % int(v)


def make_box(rng, kind, W, H):
    """Coordinates as four texts, for a box of the given kind."""
    while True:
        if kind == "keep":
            w = rng.randint(8, W - 1)
            h = rng.randint(max(8, w // 5), min(H - 1, w * 5))
            x0 = rng.uniform(0, W - w)
            y0 = rng.uniform(0, H - h)
            t = [coord(rng, x0), coord(rng, y0), coord(rng, x0 + w), coord(rng, y0 + h)]
        elif kind == "extreme":
            short = rng.randint(1, 24)
            if rng.random() < 0.5:
                w = rng.randint(short * 6, max(short * 6, W - 1))
                h = short
            else:
                w = short
                h = rng.randint(short * 6, max(short * 6, H - 1))
            x0 = rng.randint(0, max(0, W - w))
            y0 = rng.randint(0, max(0, H - h))
            t = ["%d" % x0, "%d" % y0, "%d" % (x0 + w), "%d" % (y0 + h)]
        else:  # invalid
            x0 = rng.randint(0, W - 40)
            y0 = rng.randint(0, H - 40)
            x1 = x0 + rng.randint(10, 39)
            y1 = y0 + rng.randint(10, 39)
            how = rng.choice(["zero_w", "zero_h", "sub_w", "sub_h", "rev_x", "rev_y"])
            if how == "zero_w":
                t = ["%d" % x0, "%d" % y0, "%d" % x0, "%d" % y1]
            elif how == "zero_h":
                t = ["%d" % x0, "%d" % y0, "%d" % x1, "%d" % y0]
            elif how == "sub_w":
                t = ["%d" % x0, "%d" % y0, "%d.%d" % (x0, rng.randint(1, 9)), "%d" % y1]
            elif how == "sub_h":
                t = ["%d" % x0, "%d" % y0, "%d" % x1, "%d.%d" % (y0, rng.randint(1, 9))]
            elif how == "rev_x":
                t = ["%d" % x1, "%d" % y0, "%d" % x0, "%d" % y1]
            else:
                t = ["%d" % x0, "%d" % y1, "%d" % x1, "%d" % y0]
        if classify_box(*map(float, t)) == kind:
            return t


def annotation_text(rng, stem, W, H, boxes):
    parts = []
    if rng.random() < 0.5:
        parts.append('<?xml version="1.0" encoding="utf-8"?>\n')
    if rng.random() < 0.3:
        parts.append('<annotation verified="yes">\n')
    else:
        parts.append("<annotation>\n")
    uid = rng.randint(1000, 99999)
    owner = rng.choice(OWNERS_OTHER) if rng.random() < 0.02 else rng.choice(OWNERS_ASCII)
    parts.append(
        "\t<folder>VOCsynthetic</folder>\n"
        "\t<filename>%s.jpg</filename>\n"
        "\t<path>/data/datasets/VOCsynthetic/JPEGImages/%s.jpg</path>\n"
        "\t<source>\n"
        "\t\t<database>The VOC synthetic database</database>\n"
        "\t\t<annotation>annosift benchmark</annotation>\n"
        "\t\t<image>generated</image>\n"
        "\t\t<flickrid>%d</flickrid>\n"
        "\t\t<url>http://images.example.org/voc-synthetic/%s.jpg</url>\n"
        "\t\t<license>CC BY 2.0</license>\n"
        "\t\t<date>20%02d-%02d-%02d</date>\n"
        "\t\t<annotator>labeller-%02d</annotator>\n"
        "\t\t<notes>synthetic sample: random bytes as image, boxes drawn at random</notes>\n"
        "\t</source>\n"
        "\t<owner>\n"
        "\t\t<flickrid>user%d</flickrid>\n"
        "\t\t<name>%s</name>\n"
        "\t\t<url>http://people.example.org/user%d/</url>\n"
        "\t</owner>\n"
        "\t<size>\n"
        "\t\t<width>%d</width>\n"
        "\t\t<height>%d</height>\n"
        "\t\t<depth>3</depth>\n"
        "\t</size>\n"
        "\t<segmented>0</segmented>\n"
        % (stem, stem, rng.randint(10**8, 10**9), stem, rng.randint(5, 23), rng.randint(1, 12),
           rng.randint(1, 28), rng.randint(1, 40), uid, owner, uid, W, H))
    for t in boxes:
        parts.append(
            "\t<object>\n"
            "\t\t<name>%s</name>\n"
            "\t\t<pose>%s</pose>\n"
            "\t\t<truncated>%d</truncated>\n"
            "\t\t<difficult>%d</difficult>\n"
            "\t\t<occluded>%d</occluded>\n"
            "\t\t<bndbox>\n"
            "\t\t\t<xmin>%s</xmin>\n"
            "\t\t\t<ymin>%s</ymin>\n"
            "\t\t\t<xmax>%s</xmax>\n"
            "\t\t\t<ymax>%s</ymax>\n"
            "\t\t</bndbox>\n"
            "\t</object>\n"
            % (rng.choice(CLASSES), rng.choice(POSES), rng.random() < 0.2, rng.random() < 0.1, rng.random() < 0.3,
               t[0], t[1], t[2], t[3]))
    parts.append("</annotation>\n")
    return "".join(parts).encode("utf-8")


def generate(out_root, entries, image_kb, seed):
    rng = random.Random(seed)
    xml_dir = os.path.join(out_root, "Annotations")
    jpg_dir = os.path.join(out_root, "JPEGImages")
    os.makedirs(xml_dir)
    os.makedirs(jpg_dir)
    width = max(6, len(str(entries)))
    st = dict(entries=entries, image_kb=image_kb, seed=seed, generator_version=GENERATOR_VERSION,
              objects=0, all_invalid_boxes=0, all_extreme_boxes=0, invalid_boxes=0, extreme_boxes=0, invalid_files=0, empty_files=0,
              copied=0, missing_images=0, xml_bytes=0, jpg_bytes=0, xml_min=None, xml_max=0)
    mean_img = image_kb * 1024
    for k in range(1, entries + 1):
        stem = "%0*d" % (width, k)
        W, H = rng.choice(SIZES)
        n = rng.choices(range(1, 11), OBJECT_COUNT_WEIGHTS)[0]
        r = rng.random()
        no_image = r < P_NO_IMAGE
        all_removed = P_NO_IMAGE <= r < P_NO_IMAGE + P_ALL_REMOVED
        if all_removed:
            kinds = [rng.choice(["invalid", "invalid", "extreme"]) for _ in range(n)]
        else:
            kinds = ["keep" if rng.random() >= P_INVALID + P_EXTREME
                     else ("invalid" if rng.random() < P_INVALID / (P_INVALID + P_EXTREME) else "extreme")
                     for _ in range(n)]
            kinds[rng.randrange(n)] = "keep"
        boxes = [make_box(rng, kind, W, H) for kind in kinds]
        data = annotation_text(rng, stem, W, H, boxes)
        with open(os.path.join(xml_dir, stem + ".xml"), "wb") as f:
            f.write(data)
        st["objects"] += n
        st["all_invalid_boxes"] += kinds.count("invalid")
        st["all_extreme_boxes"] += kinds.count("extreme")
        st["xml_bytes"] += len(data)
        st["xml_min"] = len(data) if st["xml_min"] is None else min(st["xml_min"], len(data))
        st["xml_max"] = max(st["xml_max"], len(data))
        if no_image:
            st["missing_images"] += 1
            continue
        size = max(4, int(mean_img * rng.uniform(0.75, 1.25)))
        img = b"\xff\xd8\xff\xe0" + rng.randbytes(size - 6) + b"\xff\xd9"
        with open(os.path.join(jpg_dir, stem + ".jpg"), "wb") as f:
            f.write(img)
        st["jpg_bytes"] += len(img)
        inv = kinds.count("invalid")
        st["invalid_boxes"] += inv
        st["extreme_boxes"] += kinds.count("extreme")
        st["invalid_files"] += inv > 0
        if "keep" in kinds:
            st["copied"] += 1
        else:
            st["empty_files"] += 1
    st["input_bytes"] = st["xml_bytes"] + st["jpg_bytes"]
    st["expected_summary"] = "%d invalid bboxes in %d invalid files, remove %d empty files" % (
        st["invalid_boxes"], st["invalid_files"], st["empty_files"])
    return st


def script_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def main():
    ap = argparse.ArgumentParser(description="Write a synthetic Pascal VOC dataset.")
    ap.add_argument("out_root")
    ap.add_argument("--entries", type=int, default=20000, help="annotation entries (default 20000)")
    ap.add_argument("--image-kb", type=float, default=100, help="mean image size in KB (default 100)")
    ap.add_argument("--seed", type=int, default=20240601, help="random seed (default 20240601)")
    ap.add_argument("--meta", help="where to write the summary (default OUT_ROOT.json)")
    a = ap.parse_args()
    out_root = a.out_root.rstrip("/")
    meta = a.meta or out_root + ".json"
    if os.path.exists(out_root):
        shutil.rmtree(out_root)
    if os.path.exists(meta):
        os.remove(meta)
    t0 = time.perf_counter()
    st = generate(out_root, a.entries, a.image_kb, a.seed)
    st["generator_digest"] = script_digest()
    st["seconds"] = round(time.perf_counter() - t0, 2)
    # The summary is written last: its presence marks a complete dataset.
    with open(meta + ".tmp", "w") as f:
        json.dump(st, f, indent=1, sort_keys=True)
    os.replace(meta + ".tmp", meta)
    boxes = st["objects"] or 1
    print("%s: %d entries, %d objects (%.1f%% invalid, %.1f%% extreme), %d without image, %d empty; "
          "annotations %d-%d B (mean %d B), %.1f MB in all, %.1f s"
          % (out_root, st["entries"], st["objects"], 100.0 * st["all_invalid_boxes"] / boxes,
             100.0 * st["all_extreme_boxes"] / boxes, st["missing_images"], st["empty_files"],
             st["xml_min"] or 0, st["xml_max"], st["xml_bytes"] // max(1, st["entries"]),
             st["input_bytes"] / 1e6, st["seconds"]), flush=True)


if __name__ == "__main__":
    main()
