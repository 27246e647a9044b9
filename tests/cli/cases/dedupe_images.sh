# --dedupe-images: one image of each group of copies stays, the first in
# the entries' order (here by name, --sort), or with the split lists the
# first in train; the others are dropped with their annotations, each
# with its line and record, counted after the summary and in the summary
# record, and gone from the split lists. --strict counts them.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/duplicates/testdata
[ -f "$testdata/hills.jpg" ] || { echo "no $testdata" >&2; exit 77; }
voc_dataset in
for stem in a b c d e f; do voc_ann in $stem '1 1 20 20'; done
cp "$testdata/hills.jpg" in/JPEGImages/a.jpg
cp "$testdata/hills.jpg" in/JPEGImages/b.jpg
cp "$testdata/hills_progressive.jpg" in/JPEGImages/c.jpg
cp "$testdata/other.jpg" in/JPEGImages/d.jpg
voc_img in e
cp in/JPEGImages/e.jpg in/JPEGImages/f.jpg

outcomes() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["type"] == "entry" and r["outcome"] != "copied":
        print(r["stem"], r["outcome"], r["objects"])
    if r["type"] == "summary":
        print({k: v for k, v in r.items() if "dup" in k})' "$1"
}

annosift --sort --dedupe-images --report exact.jsonl in exact; echo "exact: exit $?"
ls exact/JPEGImages exact/Annotations
outcomes exact.jsonl

annosift -q --sort --dedupe-images --find-duplicates=near in near; echo "near: exit $?"
ls near/JPEGImages

# b and d in train, a in val, the rest in test: b stays in place of a, and
# e, the first in test, in place of f.
mkdir -p in/ImageSets/Main
printf 'd\nb\n' >in/ImageSets/Main/train.txt
printf 'a\n' >in/ImageSets/Main/val.txt
printf 'c\ne\nf\n' >in/ImageSets/Main/test.txt
annosift --sort --dedupe-images --image-sets in lists 2>&1; echo "lists: exit $?"
for list in train val test; do
  echo "$list: $(tr '\n' ' ' <lists/ImageSets/Main/$list.txt)"
done

annosift -q --strict --dedupe-images in strict 2>&1; echo "strict: exit $?"
