# With --classes, the export's classes are those of the list, in the order
# it gives them (COCO ids from 1, YOLO indices from 0), whatever order the
# labels are met in; an independent reader agrees box for box.
. "$CLI_COMMON"
voc_dataset in
for stem in a b; do
  {
    printf '<annotation><size><width>100</width><height>50</height></size>\n'
    for name in zebra cat apple; do
      printf '<object><name>%s</name><bndbox><xmin>11</xmin><ymin>21</ymin>' "$name"
      printf '<xmax>30</xmax><ymax>25</ymax></bndbox></object>\n'
    done
    printf '</annotation>\n'
  } >"in/Annotations/$stem.xml"
  voc_img in "$stem"
done
annosift -q --classes=zebra,apple --export=coco,yolo in out; echo "exit $?"
cat out/classes.txt
python3 -c 'import json, sys; print([(c["id"], c["name"]) for c in json.load(open("out/annotations.json"))["categories"]])'
cat out/labels/a.txt
python3 "$(dirname "$CLI_COMMON")/../export/check_export.py" out --formats=coco,yolo --classes=zebra,apple
