# No exported box lies outside its image: --clip and the export read VOC's
# bounds alike, so a clipped box exports within [0, W] x [0, H]; a kept box
# beyond its image (a 0-based annotation, a declared size too small, bounds
# beyond any double's square) fails as its annotation's fault, naming the
# box, and --keep-going exports the rest, every number finite and valid
# JSON, read back by Python's own readers.
. "$CLI_COMMON"

# box STEM W H XMIN YMIN XMAX YMAX: an annotation with one dog.
box() {
  printf '<annotation><size><width>%s</width><height>%s</height></size>' "$2" "$3"
  printf '<object><name>dog</name><bndbox><xmin>%s</xmin><ymin>%s</ymin>' "$4" "$5"
  printf '<xmax>%s</xmax><ymax>%s</ymax></bndbox></object></annotation>\n' "$6" "$7"
}
voc_dataset in
box edges 100 50 -5 0 130 50.5 >in/Annotations/edges.xml
box inside 100 50 11 21 30 25 >in/Annotations/inside.xml
for stem in edges inside; do voc_img in $stem; done

# check ROOT: every COCO box and every YOLO line within its image, read by
# Python's json (refusing NaN and infinities) and line by line.
check() {
  python3 - "$1" <<'PY'
import json, pathlib, sys
root = pathlib.Path(sys.argv[1])
def refuse(name):
    raise ValueError("not JSON: " + name)
coco = json.loads((root / "annotations.json").read_text(), parse_constant=refuse)
size = {i["id"]: (i["width"], i["height"]) for i in coco["images"]}
name = {i["id"]: i["file_name"] for i in coco["images"]}
# By image name: the ids follow the order the directory lists the entries in.
for a in sorted(coco["annotations"], key=lambda a: name[a["image_id"]]):
    w, h = size[a["image_id"]]
    x, y, bw, bh = a["bbox"]
    assert 0 <= x and 0 <= y and x + bw <= w and y + bh <= h, a
    print("coco", name[a["image_id"]], a["bbox"], a["area"])
for f in sorted((root / "labels").iterdir()):
    for line in f.read_text().splitlines():
        c, *v = line.split()
        cx, cy, bw, bh = map(float, v)
        assert 0 <= cx - bw / 2 and cx + bw / 2 <= 1.0000005, line
        assert 0 <= cy - bh / 2 and cy + bh / 2 <= 1.0000005, line
        print("yolo", f.name, line)
PY
}

annosift -q --clip --export=coco,yolo in clipped; echo "clipped: exit $?"
check clipped
# Without --clip the same box is the annotation's fault, named.
annosift -q --export=coco in plain 2>&1; echo "plain: exit $?"
[ ! -e plain/annotations.json ] && echo "no export"
annosift -q -k --export=coco,yolo in skipped 2>&1; echo "skipped: exit $?"
check skipped

# A declared size too small, and a box beyond any double's square.
voc_dataset huge
box small 10 10 11 21 30 25 >huge/Annotations/small.xml
box vast 9007199254740992 9007199254740992 1 1 1.7e308 1.7e308 \
  >huge/Annotations/vast.xml
box fine 100 50 11 21 30 25 >huge/Annotations/fine.xml
for stem in small vast fine; do voc_img huge $stem; done
annosift -q -k --export=coco,yolo huge huge_out 2>../err; echo "exit $?"
sort ../err | cut -c1-150
check huge_out
