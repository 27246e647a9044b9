# An input "Annotations" that is a file cannot be listed: the run fails
# after making the output directories. An input "JPEGImages" that is a file
# holds no image, so every entry is reported without one. The input is
# never changed.
. "$CLI_COMMON"
mkdir -p in/JPEGImages && echo 'not a directory' >in/Annotations
voc_img in a
before=$(tree_digest in)
annosift in out; echo "annotations file: exit $?"
find out | sort | tr '\n' ' '; echo
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
rm -rf in out && mkdir -p in/Annotations && echo 'not a directory' >in/JPEGImages
voc_ann in a '1 1 20 20'
before=$(tree_digest in)
annosift in out; echo "images file: exit $?"
find out | sort | tr '\n' ' '; echo
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
