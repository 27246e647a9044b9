# --image-ext: the extensions are tried in order for each stem, the first
# image that exists pairs and keeps its file name in the output; the
# default pairs .jpg alone, as before.
# Each run that leaves stems without an image while JPEGImages holds
# theirs under other extensions ends with the note on them (.glob).
. "$CLI_COMMON"
voc_dataset in
for stem in a b c d e f; do voc_ann in $stem '10 10 50 60'; done
img() { printf 'image %s\n' "$1" >"in/JPEGImages/$1"; }
img a.jpg
img b.png
img c.png
img c.jpeg   # c has two images: .jpeg is listed first
img d.JPG
img e.gif    # not listed
before=$(tree_digest in)
summary() { printf '\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n'; }

annosift in plain >plain.out; echo "default: $?"
{ expect_lines in/Annotations; summary; } <<'LINES' | cmp - plain.out && echo "default: only .jpg pairs"
a copied
b xml and jpg not match, will not copy.
c xml and jpg not match, will not copy.
d xml and jpg not match, will not copy.
e xml and jpg not match, will not copy.
f xml and jpg not match, will not copy.
LINES
annosift --image-ext=.jpg in dot_jpg >dot_jpg.out; echo "--image-ext=.jpg: $?"
cmp plain.out dot_jpg.out && [ "$(tree_digest plain)" = "$(tree_digest dot_jpg)" ] &&
  echo "--image-ext=.jpg: the same lines and tree"

annosift --image-ext=.jpg,.jpeg,.png,.JPG in out >out.out; echo "mixed: $?"
{ expect_lines in/Annotations; summary; } <<'LINES' | cmp - out.out && echo "mixed: lines"
a copied
b copied
c copied
d copied
e xml and jpg not match, will not copy.
f xml and jpg not match, will not copy.
LINES
(cd out && find . | sort)
for name in a.jpg b.png c.jpeg d.JPG; do
  cmp "in/JPEGImages/$name" "out/JPEGImages/$name" || echo "$name differs"
done
grep -h '<filename>' out/Annotations/c.xml

annosift -j 1 --image-ext .png,.jpeg in one >one.out; echo "--jobs=1: $?"
annosift --image-ext .png,.jpeg in many >many.out; echo "default jobs: $?"
cmp one.out many.out && [ "$(tree_digest one)" = "$(tree_digest many)" ] &&
  echo "--jobs=1: the same lines and tree"
(cd one/JPEGImages && ls)

# A dry run prints the same and creates nothing; the report names the
# image that paired.
annosift -n --image-ext=.jpg,.jpeg,.png,.JPG --report=ext.jsonl in dry >dry.out
echo "--dry-run: $?"
cmp out.out dry.out && [ ! -e dry ] && echo "--dry-run: the same lines, nothing created"
python3 -c 'import json, sys
for r in map(json.loads, open(sys.argv[1], encoding="utf-8")):
    if r["type"] == "entry": print(r["stem"], r["image"], r["outcome"])' ext.jsonl | sort
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"

for bad in --image-ext= --image-ext=.jpg, --image-ext=,.jpg --image-ext=png \
           --image-ext=.jpg,png --image-ext=.a/b; do
  annosift "$bad" in bad 2>/dev/null; echo "$bad: $?"
done
[ ! -e bad ] && echo "nothing created"
