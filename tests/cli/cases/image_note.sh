# Where images went: entries without an image whose stems JPEGImages holds
# under other extensions (case variants too) make one note on standard
# error when the run ends, with or without --check-images; standard output
# and the exit status stay as they were. No note when there are none such,
# nor after a failed run. Under --check-images the report lists each image
# that no entry paired.
. "$CLI_COMMON"
voc_dataset in
for k in $(seq 1 13); do voc_ann in s$k '10 10 50 60'; done
voc_ann in kept '10 10 50 60'; voc_img in kept
voc_ann in lost '10 10 50 60'   # no image under any name
for k in $(seq 1 10); do printf 'png\n' >in/JPEGImages/s$k.png; done
for k in 11 12 13; do printf 'jpg\n' >in/JPEGImages/s$k.JPG; done
printf 'not an image\n' >in/JPEGImages/lost.txt
printf 'gif\n' >in/JPEGImages/nobody.gif

annosift in out >out.out 2>out.err; echo "plain: $?"
cat out.err
tail -n 1 out.out
annosift -q -j 1 in one >one.out 2>one.err; echo "--jobs=1: $?"
cmp out.err one.err && echo "--jobs=1: the same note"
annosift -q --image-ext=.jpg,.png in png >/dev/null 2>png.err; echo "with .png: $?"
cat png.err
annosift -q --image-ext=.jpg,.png,.JPG in all >/dev/null 2>all.err; echo "with .JPG: $?"
[ ! -s all.err ] && echo "with .JPG: no note"

# The command's standard output is that of a dataset without those files.
voc_dataset bare
cp in/Annotations/* bare/Annotations/ && cp in/JPEGImages/kept.jpg bare/JPEGImages/
annosift bare bare_out >bare.out 2>bare.err; echo "bare: $?"
# (The two directories may list their entries in other orders: the lines
# are compared without their places.)
unplaced() { sed 's|^[0-9]*/[0-9]* ||' "$1" | sort; }
cmp <(unplaced out.out) <(unplaced bare.out) && [ ! -s bare.err ] &&
  echo "bare: the same lines, no note"

# A failed run says nothing more than its failure.
printf '<annotation>\n<object>\n</annotation>\n' >in/Annotations/bad.xml
voc_img in bad
annosift in failed >/dev/null 2>failed.err; echo "failed: $?"
cat failed.err
rm in/Annotations/bad.xml in/JPEGImages/bad.jpg

# Under --check-images (the images here are no real ones: only kept is
# paired and it is skipped) the report lists the unpaired images.
annosift -q -k --check-images --report=r.jsonl in checked >/dev/null 2>checked.err
echo "--check-images: $?"
cat checked.err
grep orphan_image r.jsonl
grep -o '"orphan_images": [0-9]*' r.jsonl
