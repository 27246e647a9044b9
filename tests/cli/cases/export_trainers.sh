# What each trainer is given by --export=yolo: an images link to
# JPEGImages, so that an image's path leads to its label file both as
# Ultralytics finds it (the last /images/ made /labels/) and as Darknet
# does; data.yaml (read with PyYAML) and Darknet's yolo.data naming the
# lists of image paths, made with --image-sets from the dataset's own
# train, val and test lists, else one list of every image exported.
. "$CLI_COMMON"
check_export=$(dirname "$CLI_COMMON")/../export/check_export.py
box() {
  printf '<annotation><size><width>50</width><height>50</height></size>'
  printf '<object><name>%s</name><bndbox><xmin>1</xmin><ymin>1</ymin>' "$2"
  printf '<xmax>%s</xmax><ymax>20</ymax></bndbox></object></annotation>\n' "$3"
}
voc_dataset in
mkdir -p in/ImageSets/Main
for stem in a b c d dropped; do voc_img in $stem; done
box a dog 20 >in/Annotations/a.xml
box b cat 20 >in/Annotations/b.xml
box c dog 30 >in/Annotations/c.xml
box d cat 40 >in/Annotations/d.xml
box dropped cat 1 >in/Annotations/dropped.xml
printf 'a\nb\ndropped\n' >in/ImageSets/Main/train.txt
printf 'c\n' >in/ImageSets/Main/val.txt
printf 'd\n' >in/ImageSets/Main/test.txt

# show ROOT: the trainers' files, the output root's path written ROOT (the
# lists sorted: without split lists, the images come in listing order).
show() {
  root=$(realpath "$1")
  ls -A "$1"; readlink "$1/images"
  for file in data.yaml yolo.data; do
    echo "-- $file"; sed "s|$root|ROOT|g" "$1/$file"
  done
  for file in train.txt val.txt test.txt; do
    [ -f "$1/$file" ] && { echo "-- $file"; sed "s|$root|ROOT|g" "$1/$file" | sort; }
  done
  python3 "$check_export" "$1" --formats=yolo
}

annosift -q --image-sets --export=yolo in split >/dev/null; echo "exit $?"
show split
python3 - split <<'PY'
import pathlib, sys, yaml
root = pathlib.Path(sys.argv[1]).resolve()
data = yaml.safe_load((root / "data.yaml").read_text())
for key in "train", "val", "test":
    images = (root / data[key]).read_text().splitlines()
    labels = [str(pathlib.Path(p).parent.parent / "labels" / (pathlib.Path(p).stem + ".txt"))
              for p in images]
    print(key, [pathlib.Path(p).name for p in images],
          all(pathlib.Path(l).is_file() for l in labels))
PY
# Without the lists, one list of every image exported.
annosift -q --export=yolo,coco in all >/dev/null; echo "exit $?"
show all
# A second run without the lists leaves none of the first run's.
annosift -q --export=yolo in split >/dev/null; echo "again: exit $?"
ls -A split
