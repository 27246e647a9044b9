# --keep-going: three annotations that cannot be used, of different kinds,
# among good ones. Each is skipped with its error line on standard error
# and its own line on standard output; the rest is cleaned as usual, the
# count follows the summary, and the exit status is 3. Standard output,
# though buffered, is handed on before each error line, so the two streams
# read in one place show each error just before its entry's line.
. "$CLI_COMMON"
voc_dataset in
for stem in a b c d; do voc_ann in $stem '10 10 50 60' '0 0 0.5 9'; voc_img in $stem; done
voc_ann in e '0 0 0.5 9'; voc_img in e
voc_ann in f '10 10 50 60'   # no image
printf '<annotation>\n<object>\n</annotation>\n' >in/Annotations/bad_xml.xml
voc_ann in bad_number '0 0 0.5 9' '1 1 9 12px'
voc_ann in bad_extent '0 0 0.5 9' '0 0 inf 9'
for stem in bad_xml bad_number bad_extent; do voc_img in $stem; done
before=$(tree_digest in)

annosift in plain >plain.out 2>plain.err; echo "without --keep-going: $?"
[ "$(wc -l <plain.err)" = 1 ] && grep -c '^annosift: in/Annotations/bad_' plain.err

annosift -k in out >out.out 2>out.err; echo "--keep-going: $?"
expect_lines in/Annotations >expected <<'LINES'
a copied
b copied
c copied
d copied
e all labels are removed, will not copy.
f xml and jpg not match, will not copy.
bad_xml annotation could not be used, will not copy.
bad_number annotation could not be used, will not copy.
bad_extent annotation could not be used, will not copy.
LINES
printf '\n5 invalid bboxes in 5 invalid files, remove 1 empty files\n' >>expected
echo '3 annotations could not be used' >>expected
cmp expected out.out && echo "stdout as expected"
tail -n 3 out.out
sort out.err
(cd out && find . | sort)
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"

# One stream: each error line just before its entry's line.
annosift --keep-going in one_stream >both 2>&1; echo "2>&1: $?"
declare -A error_of
while read -r line; do
  stem=${line#annosift: in/Annotations/}
  error_of[${stem%%[.]xml*}]=$line
done <out.err
while IFS= read -r line; do
  case $line in
  *"could not be used, will not copy.")
    set -- $line
    printf '%s\n' "${error_of[$2]}" ;;
  esac
  printf '%s\n' "$line"
done <out.out | cmp - both && echo "2>&1: each error before its line"

annosift -k -j 1 in one >one.out 2>one.err; echo "--jobs=1: $?"
cmp out.out one.out && cmp out.err one.err &&
  [ "$(tree_digest out)" = "$(tree_digest one)" ] && echo "--jobs=1: the same"
annosift -k -q in quiet >quiet.out 2>quiet.err; echo "--quiet: $?"
cat quiet.out
cmp out.err quiet.err && echo "--quiet: the same errors"

# A dry run tells the same and creates nothing, and says so last.
annosift -k -n in dry >dry.out 2>dry.err; echo "--dry-run: $?"
cmp out.out dry.out && head -n -1 dry.err | cmp out.err - && [ ! -e dry ] &&
  echo "--dry-run: the same lines and errors, nothing created"
tail -n 1 dry.err

# The report: each skipped entry with the error its line told.
annosift -k --report=k.jsonl in reported >/dev/null 2>reported.err; echo "--report: $?"
python3 - k.jsonl reported.err <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
told = open(sys.argv[2], encoding="utf-8").read().splitlines()
skipped = [r for r in records if r.get("outcome") == "annotation_unusable"]
lines = []
for r in skipped:
    assert (r["objects"], r["kept"], r["removed"]) == (None, None, []), r
    assert r["image"] == r["stem"] + ".jpg", r
    e = r["error"]
    where = e["path"] + (":%d:%d" % (e["line"], e["column"]) if "line" in e else "")
    lines.append("annosift: " + where + ": " + e["message"])
print(len(skipped), "skipped entries in the report,",
      "their errors as told" if lines == told else "errors differ: %r" % lines)
print({k: v for k, v in records[-1].items()
       if k in ("type", "entries", "copied", "image_missing", "all_labels_removed", "unusable")})
PY

# Nothing unusable: exit 0 and no extra line.
rm in/Annotations/bad_*
annosift -k in clean | tail -n 1; echo "all usable: ${PIPESTATUS[0]}"
