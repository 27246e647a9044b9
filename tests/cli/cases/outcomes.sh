# One entry of each outcome; lines in the order the directory lists them.
. "$CLI_COMMON"
voc_dataset in
voc_ann in kept '10 10 50 60'
voc_ann in invalid_removed '10 10 50 60' '10 10 10.9 60' '50 10 10 60'
voc_ann in extreme_removed '0 0 60 10' '0 0 5.99 1'
voc_ann in no_image '10 10 50 60'
voc_ann in all_removed '0 0 0.5 9' '0 0 60 10'
voc_ann in no_objects
for stem in kept invalid_removed extreme_removed all_removed no_objects; do
  voc_img in $stem
done
before=$(tree_digest in)
annosift in out >stdout; echo "exit $?"
expect_lines in/Annotations >expected <<'LINES'
kept copied
invalid_removed copied
extreme_removed copied
no_image xml and jpg not match, will not copy.
all_removed all labels are removed, will not copy.
no_objects all labels are removed, will not copy.
LINES
head -n -2 stdout | cmp - expected && echo "entry lines in listing order"
tail -n 2 stdout
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
(cd out && find . | sort)
cmp in/JPEGImages/kept.jpg out/JPEGImages/kept.jpg && echo "image copied byte for byte"
grep -c '<object>' out/Annotations/*.xml
