# Stems: the last extension goes, a leading dot does not count, every listed
# name counts, directories included; two names with one stem both pair.
. "$CLI_COMMON"
voc_dataset in
for stem in .hidden a.b x img1; do voc_img in "$stem"; voc_ann in "$stem" '1 1 20 20'; done
cp in/Annotations/.hidden.xml in/Annotations/.hidden
cp in/Annotations/x.xml in/Annotations/x.
cp in/Annotations/img1.xml in/Annotations/img1.txt
mkdir in/Annotations/subdir
annosift in out >stdout; echo "exit $?"
expect_lines in/Annotations >expected <<'LINES'
.hidden copied
a.b copied
x copied
img1 copied
subdir xml and jpg not match, will not copy.
LINES
cmp stdout - <<EOF2 && echo "lines as expected"
$(cat expected)

0 invalid bboxes in 0 invalid files, remove 0 empty files
EOF2
ls -A out/Annotations
