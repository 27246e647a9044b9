# --image-sets: every ImageSets/<dir>/<name>.txt is carried over holding
# exactly the lines whose first field is a stem the run copied, byte for
# byte (class lists, a last line without a line end, CRLF); written after
# the entries and before the summary; none on a failed run.
# c.png, of a stem without its .jpg, makes the note on standard error at
# every run but those that pair it (.glob) or fail.
. "$CLI_COMMON"
voc_dataset in
for stem in a b c d; do voc_ann in $stem '10 10 50 60'; done
voc_ann in e '0 0 0.5 9'   # all labels removed
for stem in a b c e; do voc_img in $stem; done   # d has no image
printf 'image c\n' >in/JPEGImages/c.png && rm in/JPEGImages/c.jpg
mkdir -p in/ImageSets/Main in/ImageSets/Segmentation in/ImageSets/Layout
printf 'a\nb\nc\nd\ne\nzz\n' >in/ImageSets/Main/train.txt
printf 'e\nb' >in/ImageSets/Main/val.txt
printf 'a\r\ne\r\nb\r\n' >in/ImageSets/Main/trainval.txt
printf 'a  1\nb -1\nd  1\ne -1\n' >in/ImageSets/Main/dog_train.txt
printf 'b\n\n  a\n' >in/ImageSets/Segmentation/val.txt
printf 'a\n' >in/ImageSets/Main/readme.md
before=$(tree_digest in)
# show ROOT: the tree below ROOT/ImageSets, then each file's bytes (cat -A:
# '$' a line feed, '^M' a carriage return), then '|'.
show() {
  (cd "$1" && find ImageSets | sort)
  for f in $(cd "$1" && find ImageSets -type f | sort); do
    echo "$f:"; cat -A "$1/$f"; echo "|"
  done
}

annosift in plain >plain.out; echo "without --image-sets: $?"
[ ! -e plain/ImageSets ] && echo "no ImageSets"

annosift --image-sets in out >out.out; echo "--image-sets: $?"
cmp plain.out out.out && echo "the same lines"
show out
annosift --image-sets --jobs=1 in one >one.out; echo "--jobs=1: $?"
cmp out.out one.out && [ "$(tree_digest out)" = "$(tree_digest one)" ] && echo "--jobs=1: the same"

# The report holds one record per list; a dry run tells the same and
# writes nothing.
annosift --image-sets --report=real.jsonl in reported >/dev/null; echo "--report: $?"
grep '"image_set"' real.jsonl
annosift --image-sets -n --report=dry.jsonl in dry >dry.out; echo "--dry-run: $?"
cmp out.out dry.out && [ ! -e dry ] && echo "--dry-run: the same lines, nothing created"
grep '"image_set"' dry.jsonl | cmp - <(grep '"image_set"' real.jsonl) &&
  echo "--dry-run: the same image_set records"

# Another extension pairs c too; an earlier list is replaced.
mkdir -p again/ImageSets/Main && echo stale >again/ImageSets/Main/train.txt
echo stale >again/ImageSets/Main/other.txt
annosift --image-sets --image-ext=.jpg,.png in again >/dev/null; echo "with .png: $?"
cat -A again/ImageSets/Main/train.txt again/ImageSets/Main/other.txt

# A broken annotation listed in the lists: skipped with -k, its lines go;
# without -k the run fails and writes no list.
printf '<annotation>\n<object>\n</annotation>\n' >in/Annotations/f.xml
voc_img in f
printf 'f\n' >>in/ImageSets/Main/train.txt
annosift -k --image-sets in kept >/dev/null 2>&1; echo "--keep-going: $?"
cat -A kept/ImageSets/Main/train.txt
annosift --image-sets in failed >/dev/null 2>&1; echo "failing run: $?"
[ ! -e failed/ImageSets ] && echo "failing run: no ImageSets"
[ "$(tree_digest in)" != "$before" ] && rm in/Annotations/f.xml in/JPEGImages/f.jpg

# An output ImageSets that is the input's: refused before anything is made.
mkdir linked && ln -s ../in/ImageSets linked/ImageSets
annosift --image-sets in linked >linked.out 2>linked.err; echo "input's own ImageSets: $?"
cat linked.out linked.err
ls linked

# No ImageSets at all: nothing more.
rm -r in/ImageSets
annosift --image-sets in bare >bare.out; echo "no ImageSets: $?"
[ ! -e bare/ImageSets ] && cmp plain.out bare.out && echo "no ImageSets: as without the option"
