# Two annotations of one image (a.XML beside a.xml): the plain run copies
# both, as it always has; the export, which holds one annotation an image,
# fails the run naming the second one in the entries' order, and leaves no
# export behind.
. "$CLI_COMMON"
voc_dataset in
for stem in a b; do
  printf '<annotation><size><width>100</width><height>50</height></size><object><name>cat</name><bndbox><xmin>11</xmin><ymin>21</ymin><xmax>30</xmax><ymax>25</ymax></bndbox></object></annotation>\n' \
    >in/Annotations/$stem.xml
  voc_img in $stem
done
cp in/Annotations/a.xml in/Annotations/a.XML
annosift -q in plain >/dev/null; echo "plain: exit $?"
annosift -q --sort --export=coco,yolo in out; echo "export: exit $?"
ls -A out
