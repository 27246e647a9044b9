# An output root (or its Annotations or JPEGImages) that is the input's own
# is refused before anything is created or written, however it is spelled.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'
voc_img in a
ln -s in link
mkdir -p other
ln -s ../in/Annotations other/Annotations
before=$(tree_digest in)
for out in in in/. link ./in/../in other; do
  annosift in "$out"; echo "$out: exit $?"
done
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
ls -A other
