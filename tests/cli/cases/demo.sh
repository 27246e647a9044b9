# The demo dataset shipped in examples/demo gives the outcomes its README
# describes.
. "$CLI_COMMON"
demo=$(dirname "$CLI_COMMON")/../../examples/demo
before=$(tree_digest "$demo")
annosift "$demo" out >stdout; echo "exit $?"
expect_lines "$demo/Annotations" >expected <<'LINES'
01_kept_unchanged copied
02_invalid_box_removed copied
03_reversed_box_removed copied
04_extreme_shape_removed copied
05_image_missing xml and jpg not match, will not copy.
06_all_labels_removed all labels are removed, will not copy.
07_no_objects all labels are removed, will not copy.
08_shape_only_removed all labels are removed, will not copy.
09_non_ascii_text copied
10_mixed_removals copied
LINES
head -n -2 stdout | cmp - expected && echo "entry lines in listing order"
tail -n 2 stdout
[ "$(tree_digest "$demo")" = "$before" ] && echo "demo unchanged"
grep -o 'Vacances d[^<]*' out/Annotations/09_non_ascii_text.xml
LC_ALL=C grep -c '[^ -~	]' out/Annotations/*.xml | grep -v ':0$'
echo "only US-ASCII written"
