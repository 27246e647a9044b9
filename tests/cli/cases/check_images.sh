# --check-images: each fault of an image, found at the level that finds it.
# Alone in its dataset beside a good entry, a bad image ends the run with
# its line on standard error and exit status 1, nothing of its entry
# written; with --keep-going the entry is skipped, its line is "image could
# not be used", the count follows the summary, exit status 3. PNG bytes in
# a .jpg are no fault: counted and copied byte for byte. Without the option
# every image is copied, as before. The images are the image unit's own.
. "$CLI_COMMON"
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.jpg" ] || { echo "no $testdata" >&2; exit 77; }

# fault NAME: writes the image NAME stands for to standard output.
fault() {
  case $1 in
  empty) ;;
  text) echo 'not an image' ;;
  cut_headers) head -c 100 "$testdata/plain.jpg" ;;
  no_eoi) head -c -2 "$testdata/plain.jpg" ;;
  cut_png) head -c -30 "$testdata/plain.png" ;;
  cut_progressive) head -c -2 "$testdata/progressive.jpg" ;;
  corrupt_scan) cat "$testdata/corrupt_scan.jpg" ;;
  esac
}
faults="empty text cut_headers no_eoi cut_png cut_progressive corrupt_scan"

# One dataset per fault, plus a good entry.
for f in $faults; do
  voc_dataset $f
  for stem in good $f; do voc_ann $f $stem '1 1 9 9'; done
  cp "$testdata/plain.jpg" $f/JPEGImages/good.jpg
  fault $f >$f/JPEGImages/$f.jpg
done
for f in $faults; do
  for level in header decode; do
    annosift -q --check-images=$level $f out_${f}_$level >/dev/null 2>err
    status=$?
    printf '%s %s: %s %s' $f $level $status "$(cat err)"
    [ -e out_${f}_$level/JPEGImages/$f.jpg ] ||
      [ -e out_${f}_$level/Annotations/$f.xml ] || printf ' (nothing of it)'
    echo
  done
done
# --check-images alone is the header level.
annosift -q --check-images no_eoi alone >/dev/null 2>&1; echo "no value: $?"
# Without the option the images are copied as they are.
annosift -q empty plain >/dev/null; echo "without --check-images: $?"
cmp empty/JPEGImages/empty.jpg plain/JPEGImages/empty.jpg && echo "empty copied"
# A dry run reads the images too.
annosift -n --check-images cut_png dry >/dev/null 2>err; echo "--dry-run: $? $(cat err)"
[ ! -e dry ] && echo "--dry-run: nothing created"

# All of them in one dataset, with a PNG named .jpg and the good ones:
# --keep-going skips the bad ones.
voc_dataset all
for f in $faults; do voc_ann all $f '1 1 9 9'; fault $f >all/JPEGImages/$f.jpg; done
for stem in good png_named; do voc_ann all $stem '1 1 9 9'; done
cp "$testdata/plain.jpg" all/JPEGImages/good.jpg
cp "$testdata/plain.png" all/JPEGImages/png_named.jpg
before=$(tree_digest all)
annosift -k --check-images=decode --report=k.jsonl all kept >kept.out 2>kept.err
echo "--keep-going: $?"
expect_lines all/Annotations >expected <<'LINES'
good copied
png_named copied
empty image could not be used, will not copy.
text image could not be used, will not copy.
cut_headers image could not be used, will not copy.
no_eoi image could not be used, will not copy.
cut_png image could not be used, will not copy.
cut_progressive image could not be used, will not copy.
corrupt_scan image could not be used, will not copy.
LINES
printf '\n0 invalid bboxes in 0 invalid files, remove 0 empty files\n' >>expected
echo '7 images could not be used' >>expected
cmp expected kept.out && echo "stdout as expected"
sort kept.err
(cd kept && find . | sort)
cmp all/JPEGImages/png_named.jpg kept/JPEGImages/png_named.jpg && echo "png_named copied byte for byte"
[ "$(tree_digest all)" = "$before" ] && echo "input unchanged"
# At the header level the damaged scan passes.
annosift -k --check-images all header >header.out 2>/dev/null; echo "--keep-going, header: $?"
tail -n 1 header.out
[ -e header/JPEGImages/corrupt_scan.jpg ] && echo "corrupt_scan copied at the header level"
annosift -k -j 1 --check-images=decode all one >one.out 2>one.err; echo "--jobs=1: $?"
cmp kept.out one.out && cmp kept.err one.err &&
  [ "$(tree_digest kept)" = "$(tree_digest one)" ] && echo "--jobs=1: the same"

python3 - k.jsonl <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
for r in sorted((r for r in records if r["type"] == "entry"), key=lambda r: r["stem"]):
    if r["outcome"] == "image_unusable":
        print(r["stem"], r["outcome"], r["error"]["path"], r["error"]["message"])
    else:
        print(r["stem"], r["outcome"], json.dumps(r["image_info"]), r.get("size_mismatch"))
print(json.dumps(records[-1]))
PY

# An annotation skipped under --check-images: its image was checked and is
# no orphan.
voc_dataset mixed
voc_ann mixed good '1 1 9 9'
printf '<annotation>\n<object>\n</annotation>\n' >mixed/Annotations/bad.xml
cp "$testdata/plain.jpg" mixed/JPEGImages/good.jpg
cp "$testdata/plain.jpg" mixed/JPEGImages/bad.jpg
cp "$testdata/plain.jpg" mixed/JPEGImages/lone.jpg
annosift -q -k --check-images --report=mixed.jsonl mixed mixed_out 2>/dev/null
echo "annotation skipped: $?"
grep -v '"type": "entry"' mixed.jsonl
