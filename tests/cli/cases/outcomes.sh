# One entry of each outcome; lines in the order the directory lists them.
. "$CLI_COMMON"
voc_every_outcome in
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
