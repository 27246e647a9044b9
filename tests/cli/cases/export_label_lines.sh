# A label is one line of classes.txt and one name of data.yaml: every label
# that holds no line break, as a line reader or Python's splitlines() takes
# it, reads back from both as it is; one that does (U+2028 here), or is
# empty, fails its annotation, named with its escapes.
. "$CLI_COMMON"
voc_dataset in
object() {
  printf '<object><name>%s</name><bndbox><xmin>11</xmin><ymin>21</ymin>' "$1"
  printf '<xmax>30</xmax><ymax>25</ymax></bndbox></object>\n'
}
{
  printf '<annotation><size><width>100</width><height>50</height></size>\n'
  for name in dog 'x: "y" #z' ' pad ' 'del&#x7f;' 'c1&#x9b;' '&#xe9;t&#xe9;'; do
    object "$name"
  done
  printf '</annotation>\n'
} >in/Annotations/a.xml
voc_img in a
for name in 'line&#x2028;sep' 'next&#x85;line' 'para&#x2029;sep' ''; do
  printf '<annotation><size><width>100</width><height>50</height></size>\n%s</annotation>\n' \
    "$(object dog)$(object "$name")" >in/Annotations/b.xml
  voc_img in b
  annosift -q --export=yolo in out 2>&1; echo "exit $?"
  rm -rf out
done
annosift -q --keep-going --export=coco,yolo in out 2>&1; echo "exit $?"
python3 "$(dirname "$CLI_COMMON")/../export/check_export.py" out --formats=coco,yolo
python3 -c 'import yaml; print(yaml.safe_load(open("out/data.yaml", encoding="utf-8"))["names"])'
python3 -c 'print(open("out/classes.txt", encoding="utf-8").read().splitlines())'
