# A YOLO dataset (images/, labels/, classes.txt) cleaned in its own format:
# found from its layout or named by --format=yolo; each label file an
# entry paired with its image of any of the usual extensions, its boxes
# judged at the image's size, its kept lines byte for byte, a clipped box
# with six decimals, a line that is no box removed as malformed with its
# line number; classes.txt carried over. A label file without its image
# is an orphan, counted and told, and not copied; an image without a label
# file, or with an empty one, is a background image, copied as it is (its
# empty label file too); polygon lines are kept byte for byte and counted.
# A label file left without lines goes, its image too, as in VOC. The
# page links the output's images/. --format=yolo on a root without the
# layout is refused and creates nothing; a VOC root is read as ever.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.png" ] || { echo "no $testdata" >&2; exit 77; }

mkdir -p in/images in/labels
printf 'cat\ndog\n' >in/classes.txt
cp "$testdata/plain.png" in/images/a.png  # 24 by 16
cp "$testdata/plain.jpg" in/images/b.jpg
printf '0  0.5 0.5 0.5 0.5\r\n0 0.5\n1 0.5 0.5 0.01 0.5\n5 0.5 0.5 0.5 0.5\n' >in/labels/a.txt
printf '1 1.0 0.5 0.5 0.5\n0 0.1 0.1 0.9 0.1 0.9 0.9\n' >in/labels/b.txt
printf '0 0.5 0.5 0.5 0.5\n' >in/labels/c.txt
cp "$testdata/plain.jpg" in/images/bg.jpg
cp "$testdata/plain.png" in/images/e.png
printf '\n' >in/labels/e.txt
cp "$testdata/plain.png" in/images/p.png
cp "$testdata/plain.png" in/images/gone.png
printf '0 0.5 0.5 0.001 0.5\n' >in/labels/gone.txt
printf '1 0.1 0.1 0.9 0.1 0.9 0.9\n' >in/labels/p.txt

# The entries come in listing order: here without their numbers, sorted.
annosift --report=report.jsonl --html=page.html --clip in out >lines
echo "exit: $?"
sed 's|^[0-9]*/7 ||' lines | LC_ALL=C sort
( cd out && find . -type f | LC_ALL=C sort )
cmp in/images/a.png out/images/a.png && echo "a.png copied byte for byte"
cmp in/classes.txt out/classes.txt && echo "classes.txt carried over"
cat -A out/labels/a.txt
cat out/labels/b.txt
cmp in/labels/e.txt out/labels/e.txt && echo "e.txt kept as it is"
cmp in/labels/p.txt out/labels/p.txt && echo "p.txt kept as it is"
grep -o 'href="[^"]*a.png"' page.html | sort -u
python3 - report.jsonl <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
print("first:", records[0])
for r in sorted(records[1:],
                key=lambda r: (r["type"], r.get("stem", ""))):
    if r["type"] == "entry" and r["stem"] in ("c", "bg", "e", "p", "gone"):
        print(r["stem"], r["name"], r["outcome"], r["objects"])
    elif r["type"] == "entry":
        print(r["stem"], r["outcome"], [(o["object"], o["reason"]) for o in r["removed"]],
              [(c["object"], c["change"]) for c in r.get("changed", [])])
    elif r["type"] == "summary":
        print({k: v for k, v in r.items() if k.startswith("malformed") or k in (
            "clipped_boxes", "backgrounds", "orphan_labels", "polygon_lines", "copied")})
PY
# Under the progress line, the first line on standard error tells the
# layout found.
annosift -q --progress=always in progress >/dev/null 2>err
echo "--progress: $? $(sed 's/\x1b\[K/\n/g' err | tr -d '\r' | grep -m1 '^annosift')"
# --strict counts the malformed lines as changes.
annosift -q --strict in strict >/dev/null 2>err; echo "--strict: $? $(cat err)"
annosift -q --stats in stats | grep entries:
# Named, the same; a dry run writes nothing.
annosift -q -n --format=yolo in dry >/dev/null 2>err
echo "-n --format=yolo: $? $(cat err)"
[ ! -e dry ] && echo "dry run: nothing created"
# The YOLO export would write over the output's own files: refused.
annosift --export=yolo in exported 2>err; echo "--export=yolo: $? $(cat err)"
[ ! -e exported ] && echo "--export=yolo: nothing created"
# Refused where the layout is not there.
mkdir -p voc/Annotations voc/JPEGImages
annosift --format=yolo voc refused 2>&1 >/dev/null; echo "refused: $?"
[ ! -e refused ] && echo "refused: nothing created"
# A VOC root is read as VOC without the option and with --format=voc.
voc_ann voc v '1 1 9 9'
: >voc/JPEGImages/v.jpg
annosift -q voc voc_out; echo "voc: $?"
annosift -q --format=voc voc voc_named; echo "--format=voc: $?"
annosift --format=coco voc x 2>err; echo "coco: $? $(head -1 err)"
[ ! -e x ] && echo "coco: nothing created"
# Nothing is written into the input, nor a report or page among the
# output's own images/, labels/ and classes.txt, whatever the paths: each
# refused before anything is made.
( cd in && find . | LC_ALL=C sort ) >in.before
mkdir -p o5/labels o6/images
for args in "--report=in/labels/r.jsonl in o1" "--html=in/images/p.html in o2" \
            "--report=o5/labels/r.jsonl in o5" "--html=o6/images/p.html in o6" \
            "--report=o7/classes.txt in o7" "in in/labels/x" "in in/images/x/y" \
            "--replace in in/labels/z" "--export=coco in in/images"; do
  annosift -q $args >/dev/null 2>err; echo "$args: $? $(cat err)"
done
ls o5/labels o6/images; [ ! -e o1 ] && [ ! -e o7 ] && echo "nothing made"
( cd in && find . | LC_ALL=C sort ) | cmp - in.before && echo "the input as it was"
# --replace and --export=coco keep the output's own images/, labels/ and
# classes.txt; a second --replace run gives the same tree.
annosift -q --replace in replaced >/dev/null
annosift -q --replace in replaced >/dev/null
( cd replaced && find . -type f | LC_ALL=C sort | tr '\n' ' ' ); echo
annosift -q --clip --export=coco in with_coco >/dev/null
( cd with_coco && find . -type f | LC_ALL=C sort | tr '\n' ' ' ); echo
# --export=voc writes the YOLO dataset as VOC beside it; on a VOC root it
# is refused before anything is made.
annosift -q --clip --export=voc in as_voc >/dev/null
ls as_voc/Annotations; readlink as_voc/JPEGImages
annosift -q --export=voc voc voc_export 2>&1 >/dev/null; echo "--export=voc of VOC: $?"
[ ! -e voc_export ] && echo "--export=voc of VOC: nothing created"
