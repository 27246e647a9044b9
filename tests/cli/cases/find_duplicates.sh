# --find-duplicates: exact copies and, with near, the same picture
# re-encoded, each group a record of the report and counted after the
# summary; the lines before it, the exit status and the output tree are
# those of the run without the option.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/duplicates/testdata
[ -f "$testdata/hills.jpg" ] || { echo "no $testdata" >&2; exit 77; }
voc_dataset in
for stem in a b c d e; do voc_ann in $stem '1 1 20 20'; done
voc_ann in f '1 1 20 20' '5 5 30 30'
cp "$testdata/hills.jpg" in/JPEGImages/a.jpg
cp "$testdata/hills.jpg" in/JPEGImages/b.jpg
cp "$testdata/hills_progressive.jpg" in/JPEGImages/c.jpg
cp "$testdata/other.jpg" in/JPEGImages/d.jpg
voc_img in e
cp in/JPEGImages/e.jpg in/JPEGImages/f.jpg  # e's bytes, another object

annosift in plain >plain.lines; echo "plain: exit $?"
annosift --find-duplicates in exact >exact.lines; echo "exact: exit $?"
tail -n 1 exact.lines
head -n -1 exact.lines | cmp - plain.lines && diff -r plain exact && echo "the rest is the same"

# Each group with its images sorted (the entries come in listing order).
groups() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["type"] == "duplicate_images":
        near = r["kind"] == "near" and 0 < r["distance"] <= 8
        print(r["kind"], sorted(r["images"]), "near" if near else r["distance"],
              r.get("conflict"), r.get("differs"))' "$1" | sort
}
annosift -q --find-duplicates=near --report near.jsonl in near | tail -n 1
groups near.jsonl
annosift -q --find-duplicates=near:0 --report near0.jsonl in near0 | tail -n 1
groups near0.jsonl

annosift --find-duplicates=close in bad 2>&1; echo "bad: exit $?"
[ -e bad ] || echo "nothing made"

# With the split lists, a group across splits that share no image leaks
# into train (trainval holds both); each kind is a note, a record and a
# reason for --strict, and the summary record counts them.
mkdir -p in/ImageSets/Main
printf 'a\nd\n' >in/ImageSets/Main/train.txt
printf 'b\nf\n' >in/ImageSets/Main/val.txt
printf 'c\ne\n' >in/ImageSets/Main/test.txt
printf 'a\nb\nd\nf\n' >in/ImageSets/Main/trainval.txt
annosift -q --strict --find-duplicates in same; echo "without the lists: exit $?"
annosift -q --strict --image-sets --find-duplicates=near --report leaks.jsonl \
  in leaks 2>&1; echo "leaks: exit $?"
python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["type"] == "leak":
        print(r)
    if r["type"] == "summary":
        print({k: v for k, v in r.items() if "duplicate" in k or "leak" in k})' leaks.jsonl
annosift -q --image-sets --find-duplicates in exact_leaks 2>&1; echo "exact: exit $?"
