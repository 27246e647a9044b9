# A COCO dataset (one instances file in annotations/, its image folder
# val2017/) cleaned in its own format: found from its layout, named by
# --format=coco or --coco=FILE; each image record an entry in file order,
# its annotations judged at its width and height by the same rules, each
# fault removed with its reason; records that are no entry's dropped and
# told; the cleaned file every other byte as it was, read back here by
# Python's json module with checks of its own; the images copied byte for
# byte. Then the options: --strict, -n, --jobs, --replace, --fix-size,
# --keep-empty, --dedupe-images, --export=yolo, the refusals that create
# nothing, and the round trip through --export=voc and back.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.png" ] || { echo "no $testdata" >&2; exit 77; }

mkdir -p in/annotations in/val2017
cp "$testdata/plain.png" in/val2017/a.png  # 24 by 16
cp "$testdata/plain.jpg" in/val2017/b.jpg  # 24 by 16
cp "$testdata/plain.jpg" in/val2017/d.jpg
cat >in/annotations/instances_val2017.json <<'EOF'
{
  "info": {"description": "trial", "year": 2017},
  "licenses": [{"id": 1, "name": "CC"}],
  "images": [
    {"id": 1, "file_name": "a.png", "width": 24, "height": 16, "license": 1},
    {"id": 2, "file_name": "b.jpg", "width": 24, "height": 16},
    {"id": 3, "file_name": "c.jpg", "width": 24, "height": 16},
    {"id": 2, "file_name": "d.jpg", "width": 24, "height": 16},
    {"id": 4, "file_name": "d.jpg", "width": 24, "height": 16},
    {"id": 5, "file_name": "../x.jpg"}
  ],
  "annotations": [
    {"id": 10, "image_id": 1, "category_id": 1, "bbox": [1, 1, 10, 8], "area": 80, "iscrowd": 0, "segmentation": [[1, 1, 11, 1, 11, 9]]},
    {"id": 11, "image_id": 1, "category_id": 9, "bbox": [2, 2, 10, 8]},
    {"id": 10, "image_id": 1, "category_id": 2, "bbox": [3, 3, 10, 8]},
    {"id": 12, "image_id": 1, "category_id": 2, "bbox": [3, 3, NaN, 8]},
    {"id": 13, "image_id": 1, "category_id": 2, "bbox": [3, 3, -4, 8]},
    {"id": 14, "image_id": 1, "category_id": 2, "bbox": [3, 3, 0.5, 8]},
    {"id": 15, "image_id": 2, "category_id": 2, "bbox": [20, 1, 10, 8], "area": 80, "note": {"bbox": [0]}},
    {"id": 16, "image_id": 2, "category_id": 2, "bbox": [40, 1, 10, 8]},
    {"id": 17, "image_id": 3, "category_id": 1, "bbox": [1, 1, 10, 8]},
    {"id": 18, "image_id": 4, "category_id": 1, "bbox": [1, 1, 10, 8]},
    {"id": 19, "image_id": 77, "category_id": 1, "bbox": [1, 1, 10, 8]}
  ],
  "categories": [{"id": 1, "name": "cat", "supercategory": "animal"}, {"id": 2, "name": "dog"}],
  "extra": [1, 2, 3]
}
EOF

annosift --report=report.jsonl --clip in out
echo "exit: $?"
( cd out && find . | LC_ALL=C sort )
cmp in/val2017/a.png out/val2017/a.png && echo "a.png copied byte for byte"
cat out/annotations/instances_val2017.json
python3 - in/annotations/instances_val2017.json out/annotations/instances_val2017.json <<'PY'
import json, math, os, sys
def load(path):
    return json.load(open(path), parse_constant=lambda c: float(c))
before, after = load(sys.argv[1]), load(sys.argv[2])
# The keys and their order, at the top and in every kept record, as read.
assert list(after) == list(before), list(after)
for key in ("info", "licenses", "categories", "extra"):
    assert after[key] == before[key], key
images = {i["id"]: i for i in after["images"]}
for image in after["images"]:
    assert image in before["images"], image
    assert os.path.isfile(os.path.join("out/val2017", image["file_name"]))
ids = [a["id"] for a in after["annotations"]]
assert len(set(ids)) == len(ids), ids
categories = {c["id"] for c in after["categories"]}
for a in after["annotations"]:
    image = images[a["image_id"]]
    assert a["category_id"] in categories
    x, y, w, h = a["bbox"]
    assert all(math.isfinite(v) for v in a["bbox"]) and w > 0 and h > 0
    assert 0 <= x and x + w <= image["width"] and 0 <= y and y + h <= image["height"]
    read = next(r for r in before["annotations"] if r["id"] == a["id"])
    assert [k for k in a] == [k for k in read], (a, read)
    assert {k: v for k, v in a.items() if k != "bbox"} == {k: v for k, v in read.items() if k != "bbox"}
kept_images = {a["image_id"] for a in after["annotations"]}
assert set(images) == kept_images, (images, kept_images)
print("independent reader: %d images, %d annotations, every check holds"
      % (len(after["images"]), len(after["annotations"])))
PY
python3 - report.jsonl <<'PY'
import json, sys
for r in (json.loads(line) for line in open(sys.argv[1])):
    if r["type"] == "dataset":
        print(r)
    elif r["type"] == "entry":
        print(r["name"], r["outcome"], [(o["object"], o["reason"]) for o in r["removed"]],
              [(c["object"], c["change"]) for c in r.get("changed", [])])
    elif r["type"] == "dropped_record":
        print("dropped", r["array"], r["index"], r["id"], r["file_name"], r["fault"], r.get("key"))
    elif r["type"] == "summary":
        print({k: v for k, v in r.items() if k not in ("type", "invalid_boxes", "invalid_files", "extreme_boxes", "extreme_files")})
PY

# Named, the same file; on as many threads, the same bytes.
annosift -q --clip --format=coco --jobs=4 in named >/dev/null
cmp out/annotations/instances_val2017.json named/annotations/instances_val2017.json &&
  echo "--format=coco --jobs=4: the same file"
annosift -q --clip --coco=annotations/instances_val2017.json --jobs=1 in given >/dev/null
cmp out/annotations/instances_val2017.json given/annotations/instances_val2017.json &&
  echo "--coco --jobs=1: the same file"
# --strict: the faults are changes; a dry run writes nothing.
annosift -q --strict in strict >/dev/null 2>err; echo "--strict: $? $(cat err)"
annosift -q -n in dry >/dev/null 2>err; echo "-n: $? $(cat err)"
[ ! -e dry ] && echo "dry run: nothing created"
# --fix-size rewrites a wrong width and height from the image.
# An instances file outside the root goes to the output root, under its
# name; its image folder is still the one named after its last part.
mkdir fix
sed 's/"file_name": "b.jpg", "width": 24, "height": 16/"file_name": "b.jpg", "width": 240, "height": 160/' \
  in/annotations/instances_val2017.json >fix/instances_val2017.json
annosift -q --coco="$PWD/fix/instances_val2017.json" --fix-size --clip in fixed >/dev/null
grep -o '"file_name": "b.jpg", "width": [0-9]*, "height": [0-9]*' fixed/instances_val2017.json
# --keep-empty keeps an image whose annotations all went, without them;
# --dedupe-images drops d.jpg, a copy of b.jpg, with its annotations (b.jpg
# keeps its box clipped onto its edge).
kept() {
  python3 - "$2/annotations/instances_val2017.json" "$1" <<'PY'
import json, sys
cleaned = json.load(open(sys.argv[1]))
print(sys.argv[2] + ":", [i["file_name"] for i in cleaned["images"]],
      [a["id"] for a in cleaned["annotations"]])
PY
}
annosift -q --clip --keep-empty --classes=dog in empty >/dev/null
kept --keep-empty empty
annosift -q --clip --dedupe-images in deduped >/dev/null
kept --dedupe-images deduped
# --replace over the earlier output: only this run's files stay.
: >out/val2017/stale.jpg
annosift -q --replace --clip in out >/dev/null; echo "--replace: $?"
[ ! -e out/val2017/stale.jpg ] && echo "--replace: the stale image is gone"
# The YOLO export beside it: its images link leads to the image folder.
annosift -q --clip --export=yolo in exported >/dev/null; echo "--export=yolo: $?"
echo "images -> $(readlink exported/images)"; cat exported/labels/b.txt
# Refused, creating nothing: the COCO export on a COCO input, --coco with
# another format, an instances file that is no JSON.
annosift --export=coco in x 2>err; echo "--export=coco: $? $(cat err)"
annosift --format=yolo --coco=a.json in x 2>err; echo "--coco: $? $(head -1 err)"
mkdir broken && printf '{"images": [}' >broken/instances_val2017.json
annosift --coco=../broken/instances_val2017.json in x 2>err
echo "no JSON: $? $(cat err)"
[ ! -e x ] && echo "refused: nothing created"
# A root with neither layout's whole: what was looked for, what was found.
mkdir -p half/annotations && cp in/annotations/instances_val2017.json half/annotations/
annosift --format=coco half x 2>err; echo "half: $? $(cat err)"
# The round trip: the cleaned COCO written as VOC (--export=voc), that
# read as VOC and written as COCO again (--export=coco): the same boxes.
annosift -q --clip --export=voc in as_voc >/dev/null; echo "--export=voc: $?"
annosift -q --image-ext=.jpg,.png --export=coco as_voc back >/dev/null
echo "back: $?"
python3 - out/annotations/instances_val2017.json back/annotations.json <<'PY'
import json, sys
def boxes(path):
    data = json.load(open(path))
    names = {c["id"]: c["name"] for c in data["categories"]}
    files = {i["id"]: i["file_name"] for i in data["images"]}
    return sorted((files[a["image_id"]], names[a["category_id"]], a["bbox"])
                  for a in data["annotations"])
cleaned, back = boxes(sys.argv[1]), boxes(sys.argv[2])
print("round trip:", "the same boxes" if cleaned == back else (cleaned, back))
PY
