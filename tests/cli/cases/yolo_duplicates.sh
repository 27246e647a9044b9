# Copies in a YOLO dataset (images/, labels/): found and grouped as in
# VOC, each group a record; --dedupe-images drops a copy's image and label
# file, keeping the first by name.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/duplicates/testdata
[ -f "$testdata/hills.jpg" ] || { echo "no $testdata" >&2; exit 77; }
mkdir -p in/images in/labels
printf 'car\n' >in/classes.txt
cp "$testdata/hills.jpg" in/images/a.jpg
cp "$testdata/hills.jpg" in/images/b.jpg
cp "$testdata/hills_progressive.jpg" in/images/c.jpg
cp "$testdata/hills.png" in/images/d.png
cp "$testdata/other.jpg" in/images/e.jpg
for stem in a b c d e; do printf '0 0.5 0.5 0.2 0.2\n' >in/labels/$stem.txt; done

annosift -q --find-duplicates=near --report r.jsonl in found; echo "found: exit $?"
python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["type"] == "duplicate_images":
        print(r["kind"], sorted(r["images"]))' r.jsonl | LC_ALL=C sort

annosift --sort --dedupe-images --find-duplicates=near in deduped; echo "deduped: exit $?"
ls deduped/images deduped/labels
