# --keep-empty: an annotation left without objects (by the plain rules, by
# --classes, or holding none to begin with) is written beside its image,
# told "copied without objects" and counted after the summary, whose own
# line keeps counting the annotations dropped; its split lists keep it,
# the YOLO export gives it an empty label file and COCO an image without
# annotations. --strict is failed by the removals, not by the kept
# annotation; a dry run writes nothing; a YOLO dataset keeps an emptied
# label file, empty (one empty to begin with is a background image).
. "$CLI_COMMON"
check_export=$(dirname "$CLI_COMMON")/../export/check_export.py
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.png" ] || { echo "no $testdata" >&2; exit 77; }
# ann ROOT STEM [NAME BOX]...: an annotation of a 50 by 50 image.
ann() {
  root=$1 stem=$2
  shift 2
  {
    printf '<annotation>\n\t<size><width>50</width><height>50</height></size>\n'
    while [ $# -gt 0 ]; do
      read -r x1 y1 x2 y2 <<<"$2"
      printf '\t<object><name>%s</name><bndbox><xmin>%s</xmin><ymin>%s</ymin>' "$1" "$x1" "$y1"
      printf '<xmax>%s</xmax><ymax>%s</ymax></bndbox></object>\n' "$x2" "$y2"
      shift 2
    done
    printf '</annotation>\n'
  } >"$root/Annotations/$stem.xml"
}
voc_dataset in
ann in a dog '1 1 20 20' cow '2 2 30 30'
ann in cows cow '5 5 40 40'
ann in invalid dog '5 5 5 40'
ann in none
ann in no_image dog '1 1 20 20'
for stem in a cows invalid none; do voc_img in $stem; done
mkdir -p in/ImageSets/Main
printf 'a\ncows\ninvalid\nnone\nno_image\n' >in/ImageSets/Main/train.txt

echo "-- without the option"
annosift --sort in plain; echo "exit $?"
ls plain/Annotations

echo "-- --keep-empty"
annosift --sort --keep-empty in kept; echo "exit $?"
ls kept/Annotations kept/JPEGImages
cat kept/Annotations/invalid.xml; echo
cmp in/JPEGImages/none.jpg kept/JPEGImages/none.jpg && echo "none.jpg copied byte for byte"

echo "-- with --classes, the split lists and both exports"
annosift --sort --keep-empty --classes=dog --image-sets --export=coco,yolo \
  --report=report.jsonl --stats in out; echo "exit $?"
cat out/ImageSets/Main/train.txt
for stem in a cows invalid none; do
  printf '%s: %s bytes\n' "labels/$stem.txt" "$(wc -c <out/labels/$stem.txt)"
done
sed "s|$(realpath out)|OUT|" out/train.txt
python3 "$check_export" out --formats=coco,yolo --classes=dog
python3 - out/annotations.json report.jsonl <<'PY'
import json, sys
coco = json.load(open(sys.argv[1]))
for image in coco["images"]:
    print(image["id"], image["file_name"], image["width"], image["height"],
          [a["category_id"] for a in coco["annotations"] if a["image_id"] == image["id"]])
for r in map(json.loads, open(sys.argv[2])):
    if r["type"] == "entry":
        print(r["stem"], r["outcome"], r["objects"], r["kept"])
    elif r["type"] == "summary":
        print({k: r[k] for k in ("copied", "all_labels_removed", "kept_empty", "class_boxes")})
PY

echo "-- --strict"
mkdir -p background/Annotations background/JPEGImages
ann background a dog '1 1 20 20'
ann background none
voc_img background a; voc_img background none
annosift -q --strict --keep-empty background strict_background >/dev/null 2>err
echo "background only: exit $? $(cat err)"
annosift -q --strict background strict_dropped >/dev/null 2>err
echo "without --keep-empty: exit $? $(cat err)"
annosift -q --strict --keep-empty --classes=dog in strict_emptied >/dev/null 2>err
echo "emptied by --classes: exit $? $(cat err)"

echo "-- a dry run"
annosift --sort --keep-empty -n in dry 2>err; echo "exit $? $(cat err)"
[ ! -e dry ] && echo "nothing created"

echo "-- an annotation without a size, exported"
mkdir -p unsized/Annotations unsized/JPEGImages
printf '<annotation></annotation>\n' >unsized/Annotations/u.xml
voc_img unsized u
annosift -q --keep-empty --export=yolo unsized unsized_out 2>err
echo "exit $? $(cat err)"
[ ! -e unsized_out/labels ] && echo "no export"

echo "-- a YOLO dataset"
mkdir -p yolo/images yolo/labels
printf 'cat\n' >yolo/classes.txt
for stem in a b c; do cp "$testdata/plain.png" yolo/images/$stem.png; done  # 24 by 16
printf '0 0.5 0.5 0.5 0.5\n' >yolo/labels/a.txt
printf '0 0.5 0.5 0.25 0.25\n' >yolo/labels/b.txt  # 6 by 4
: >yolo/labels/c.txt
annosift --sort --keep-empty --min-size=5 yolo yolo_out; echo "exit $?"
for stem in a b c; do
  printf '%s: %s bytes\n' "labels/$stem.txt" "$(wc -c <yolo_out/labels/$stem.txt)"
done
ls yolo_out/images
