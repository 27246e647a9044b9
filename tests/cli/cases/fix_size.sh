# The declared size against the image's (--check-images): a size that is
# the stored one, or the one shown after the EXIF orientation, matches;
# any other, or none, is a mismatch, counted and reported. --fix-size
# writes the stored size in and leaves every other byte of the file as it
# was; under --check-images the rules clip to the image's own size.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.jpg" ] || { echo "no $testdata" >&2; exit 77; }

# ann STEM W H XMIN YMIN XMAX YMAX: an annotation with a comment, an
# attribute and other elements around a size block of W by H (none when W
# is "-").
ann() {
  {
    printf '<?xml version="1.0"?>\n<!-- kept as it is -->\n<annotation verified="yes">\n'
    printf '  <folder>VOC</folder>\n  <filename>%s.jpg</filename>\n' "$1"
    [ "$2" = - ] || printf '  <size>\n    <width>%s</width>\n    <height>%s</height>\n    <depth>3</depth>\n  </size>\n' "$2" "$3"
    printf '  <object><name>dog</name><bndbox><xmin>%s</xmin><ymin>%s</ymin>' "$4" "$5"
    printf '<xmax>%s</xmax><ymax>%s</ymax></bndbox></object>\n</annotation>\n' "$6" "$7"
  } >in/Annotations/$1.xml
}
voc_dataset in
ann same 24 16 1 1 9 9
ann turned_shown 16 24 1 1 9 9
ann turned_stored 24 16 1 1 9 9
ann swapped 16 24 1 1 9 9
ann zero 0 16 1 1 9 9
ann spaced ' 24 ' 16.0 1 1 9 9
ann none - - 1 1 9 9
ann large 100 100 1 1 30 30   # the box lies partly outside the image
for stem in same swapped zero spaced none large; do cp "$testdata/plain.jpg" in/JPEGImages/$stem.jpg; done
for stem in turned_shown turned_stored; do cp "$testdata/orientation6.jpg" in/JPEGImages/$stem.jpg; done
before=$(tree_digest in)

report() {
  python3 - "$1" <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
for r in sorted((r for r in records if r["type"] == "entry"), key=lambda r: r["stem"]):
    print(r["stem"], r["image_info"]["orientation"], json.dumps(r.get("size_mismatch")),
          r.get("size_fixed", False), [c["change"] for c in r.get("changed", [])])
s = records[-1]
print({k: s[k] for k in ("images_checked", "size_mismatches", "format_mismatches",
                         "orphan_images", "clipped_boxes") if k in s})
PY
}

annosift -q --clip --check-images --report=checked.jsonl in checked; echo "--check-images: $?"
report checked.jsonl
# Without the option the declared size is the one clipped to, as before.
annosift -q --clip --report=plain.jsonl in plain; echo "without: $?"
grep -c '"changed"' plain.jsonl
grep -o '"type": "summary".*' plain.jsonl
# The check alone writes each annotation as the run without it does.
for stem in same turned_shown swapped zero none; do
  cmp plain/Annotations/$stem.xml checked/Annotations/$stem.xml && echo "$stem: as without"
done

annosift -q --fix-size --report=fixed.jsonl in fixed; echo "--fix-size: $?"
report fixed.jsonl
annosift -q in unfixed >/dev/null
for stem in same turned_shown turned_stored swapped zero spaced none large; do
  echo "$stem:"
  diff unfixed/Annotations/$stem.xml fixed/Annotations/$stem.xml
done
cmp in/JPEGImages/none.jpg fixed/JPEGImages/none.jpg && echo "image copied"
# Beside the run without --fix-size, only the size changed.
# A fixed annotation checks again as matching.
annosift -q --check-images --report=again.jsonl fixed again; echo "again: $?"
grep -c '"size_mismatch":' again.jsonl
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
