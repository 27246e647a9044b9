# An output root inside the input root is allowed; the input's own files
# stay as they were.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
voc_ann in b '1 1 1 1'; voc_img in b
cp in/Annotations/a.xml a.before
annosift in in/cleaned >stdout; echo "exit $?"
tail -n 1 stdout
cmp a.before in/Annotations/a.xml && echo "input annotation unchanged"
find in/cleaned -type f | sort
# One inside a directory of the input is refused before anything is made
# there, however deep it would go.
for out in in/Annotations/x in/JPEGImages/x/y; do
  annosift -q in "$out" 2>&1 >/dev/null
  echo "$out: $?"
done
find in/Annotations in/JPEGImages | sort
