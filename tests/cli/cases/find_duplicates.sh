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
