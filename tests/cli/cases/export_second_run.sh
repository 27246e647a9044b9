# A second run into the same output root: its export is exactly its own.
# labels/ is replaced whole (no label file of the first run stays beside
# the new classes, whose indices would then mean other classes), and an
# export of a format the second run does not write goes with the rest. A
# run that fails at its summary line leaves no export into a fresh root,
# and the earlier one as it was over it.
. "$CLI_COMMON"
voc_dataset in
for stem in a b c; do voc_img in "$stem"; done
mk() {  # STEM LABEL...
  stem=$1; shift
  {
    printf '<annotation><size><width>100</width><height>50</height></size>\n'
    for name in "$@"; do
      printf '<object><name>%s</name><bndbox><xmin>11</xmin><ymin>21</ymin>' "$name"
      printf '<xmax>30</xmax><ymax>25</ymax></bndbox></object>\n'
    done
    printf '</annotation>\n'
  } >"in/Annotations/$stem.xml"
}
mk a cat dog
mk b dog
mk c zebra
annosift -q --export=coco,yolo in out 2>/dev/null; echo "first: exit $?"
ls out/labels; tr '\n' ' ' <out/classes.txt; echo
echo "the user's" >out/labels/user.txt
annosift -q --classes=dog --export=yolo in out 2>/dev/null; echo "second: exit $?"
ls -A out
ls out/labels; tr '\n' ' ' <out/classes.txt; echo
cat out/labels/a.txt out/labels/b.txt
# The summary line cannot be written: nothing of the export stays.
annosift --export=yolo in fresh >/dev/full 2>/dev/null; echo "fresh, stdout full: exit $?"
ls -A fresh/labels fresh/classes.txt fresh/data.yaml 2>&1 | sed 's/^ls: //'
export_digest() { (cd out && sha256sum classes.txt data.yaml labels/*; ls -A); }
before=$(export_digest)
annosift --classes=cat --export=coco in out >/dev/full 2>/dev/null; echo "over it, stdout full: exit $?"
[ "$(export_digest)" = "$before" ] && echo "earlier export as it was"
[ -z "$(find out fresh -name '.annosift-*')" ] && echo "no temporary"
