# VOC -> YOLO (--export=yolo) -> VOC (--export=voc), through the command:
# the boxes and labels that come back are those the first run kept, within
# the six decimals of YOLO's label lines, on the demo dataset and on
# generated entries of random sizes and fractional boxes. The YOLO export
# is read back as a flat YOLO dataset: its data.yaml, which names a list
# of images, is set aside. Read back, the VOC made from YOLO has nothing
# to remove.
. "$CLI_COMMON"
demo=$(dirname "$CLI_COMMON")/../../examples/demo

# Writes N entries into ROOT: PNG files that hold only their header (all
# the run reads of them), of random sizes, each with 1 to 5 boxes of
# fractional bounds within the image.
python3 - gen 300 <<'PY'
import os, random, struct, sys, zlib
root, n = sys.argv[1], int(sys.argv[2])
random.seed(31)
os.makedirs(f"{root}/Annotations"); os.makedirs(f"{root}/JPEGImages")
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for k in range(n):
    w, h = random.randint(40, 5000), random.randint(40, 5000)
    with open(f"{root}/JPEGImages/g{k:04}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))
    objects = ""
    for _ in range(random.randint(1, 5)):
        bw, bh = random.uniform(8, w / 2), random.uniform(8, h / 2)
        x0, y0 = random.uniform(1, w - bw), random.uniform(1, h - bh)
        objects += (f"<object><name>{random.choice(['cat', 'dog', 'car'])}</name><bndbox>"
                    f"<xmin>{x0:.3f}</xmin><ymin>{y0:.3f}</ymin>"
                    f"<xmax>{x0 + bw:.3f}</xmax><ymax>{y0 + bh:.3f}</ymax></bndbox></object>")
    with open(f"{root}/Annotations/g{k:04}.xml", "w") as f:
        f.write(f"<annotation><size><width>{w}</width><height>{h}</height></size>{objects}</annotation>")
PY

# round_trip IN NAME [OPTION]...: the three runs, each told by its exit status.
round_trip() {
  in=$1 name=$2; shift 2
  annosift -q "$@" --export=yolo "$in" "$name.voc" >/dev/null 2>&1; echo "$name: to YOLO: $?"
  mv "$name.voc/data.yaml" "$name.data.yaml"
  annosift -q --format=yolo --export=voc "$name.voc" "$name.yolo" >/dev/null
  echo "$name: to VOC: $?"
  annosift -q "$@" "$name.yolo" "$name.back" >"$name.lines"
  echo "$name: read back: $? $(tail -1 "$name.lines")"
}
round_trip "$demo" demo
round_trip gen gen --image-ext=.png

# Compares NAME.voc/Annotations (what the first run kept) with
# NAME.yolo/Annotations (made from the YOLO label files), read by Python.
compare() {
  python3 - "$1.voc/Annotations" "$1.yolo/Annotations" <<'PY'
import os, sys
import xml.etree.ElementTree as ET
first, back = sys.argv[1:]
def read(path):
    root = ET.parse(path).getroot()
    size = root.find("size")
    w, h = int(size.find("width").text), int(size.find("height").text)
    boxes = [(o.find("name").text, [float(o.find("bndbox").find(b).text)
                                    for b in ("xmin", "ymin", "xmax", "ymax")])
             for o in root.findall("object")]
    return w, h, boxes
names = sorted(os.listdir(first))
worst, objects = 0.0, 0
for name in names:
    w, h, want = read(os.path.join(first, name))
    bw, bh, got = read(os.path.join(back, name))
    assert (bw, bh) == (w, h), name
    assert [l for l, _ in got] == [l for l, _ in want], name
    for (_, a), (_, b) in zip(want, got):
        for k, (x, y) in enumerate(zip(a, b)):
            worst = max(worst, abs(x - y) / (w if k % 2 == 0 else h))
        objects += 1
assert sorted(os.listdir(back)) == names
print(f"{len(names)} annotations, {objects} objects: the same labels and sizes, "
      f"boxes within 1e-6 of a side: {worst <= 1e-6}")
PY
}
compare demo
compare gen
