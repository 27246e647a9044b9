# Output of an earlier run: a kept stem's files are replaced (a symbolic or
# hard link at the path is replaced, its target untouched); a dropped
# stem's files stay; nothing is deleted.
. "$CLI_COMMON"
voc_dataset in
voc_ann in kept '1 1 20 20'; voc_img in kept
voc_ann in dropped '1 1 1 1'; voc_img in dropped
voc_dataset out
echo 'old dropped' >out/Annotations/dropped.xml
echo 'elsewhere' >target.jpg
ln -s ../../target.jpg out/JPEGImages/kept.jpg
ln in/Annotations/kept.xml out/Annotations/kept.xml
before=$(tree_digest in)
annosift in out >/dev/null; echo "exit $?"
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
cat target.jpg out/Annotations/dropped.xml
[ ! -L out/JPEGImages/kept.jpg ] && cmp out/JPEGImages/kept.jpg in/JPEGImages/kept.jpg && echo "image replaced"
ls -A out/Annotations out/JPEGImages
