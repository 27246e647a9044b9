# An output Annotations or JPEGImages directory that is any directory of
# the input (its other one, or its root), here through a symbolic link, is
# refused before anything is created or written.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
before=$(tree_digest in)
for pair in "JPEGImages Annotations" "Annotations JPEGImages" "Annotations ." \
            "JPEGImages ."; do
  set -- $pair
  rm -rf out && mkdir out && ln -s "../in/$2" "out/$1"
  annosift in out; echo "out/$1 -> in/$2: exit $?"
  ls -A out
done
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
