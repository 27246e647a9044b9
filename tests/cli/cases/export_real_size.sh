# Under --check-images the export normalises by the image's own size: an
# annotation without a size, which fails the export alone, is exported,
# and one that declares a wrong size is exported by the real one.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.jpg" ] || { echo "no $testdata" >&2; exit 77; }
voc_dataset in
box='<object><name>cat</name><bndbox><xmin>5</xmin><ymin>5</ymin><xmax>20</xmax><ymax>12</ymax></bndbox></object>'
printf '<annotation>%s</annotation>\n' "$box" >in/Annotations/nosize.xml
printf '<annotation><size><width>999</width><height>999</height></size>%s</annotation>\n' "$box" \
  >in/Annotations/wrong.xml
cp "$testdata/plain.jpg" in/JPEGImages/nosize.jpg
cp "$testdata/plain.jpg" in/JPEGImages/wrong.jpg
annosift -q --export=yolo in plain 2>err; echo "without --check-images: exit $?"
cat err
annosift -q --check-images --export=yolo in out; echo "--check-images: exit $?"
cat out/labels/nosize.txt out/labels/wrong.txt
