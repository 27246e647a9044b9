# --report: the JSON Lines report, checked record by record against the
# lines, the summary, the output tree and an independent judgement of the
# input; names that are not UTF-8 survive os.fsdecode / os.fsencode; a failed
# run ends its report with the error it told; the report replaces what
# stands at its path; where it may not go.
. "$CLI_COMMON"
check_report=$(dirname "$CLI_COMMON")/check_report.py
voc_every_outcome in
voc_ann in huge '0 0 1e30 1' '-1e300 0 1e300 1e299' '0 0 2 2'
# Stems that are not UTF-8 (the annotations themselves must be).
voc_ann in cafe '0 0 0 5' '1 1 9 9'
mv in/Annotations/cafe.xml in/Annotations/$'caf\xe9.xml'
voc_ann in quoted '1 1 9 9'
mv in/Annotations/quoted.xml in/Annotations/$'q"b\\s\xff\xfe.xml'
# Every byte that cannot start UTF-8 on its own, and sequences good and
# bad, as names of entries without an image (never read).
for hex in 80 81 8f 90 9f a0 bf c0 c1 c2 df e0 ed ef f0 f4 f5 f8 fe ff; do
  : >in/Annotations/"n$(printf "\\x$hex")".xml
done
for seq in '\xc3\xa9' '\xe2\x82' '\xed\xa0\x80' '\xed\x9f\xbf' '\xf4\x90\x80\x80' \
           '\xf4\x8f\xbf\xbf' '\xf0\x9f\x98\x80' '\xc0\xaf' '\xe0\x9f\xbf' '\x7f\x01'; do
  : >in/Annotations/"s$(printf "$seq")".xml
done
cat >in/Annotations/unlabelled.xml <<'XML'
<annotation><object><bndbox><xmin> 0 </xmin><ymin>0</ymin><xmax>70</xmax><ymax>1e1</ymax></bndbox></object>
<object><name/><bndbox><xmin>5</xmin><ymin>5</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object></annotation>
XML
for stem in huge $'caf\xe9' $'q"b\\s\xff\xfe' unlabelled; do
  voc_img in "$stem"
done
mkdir reports
printf 'old report\n' >reports/old
ln -s old reports/r.jsonl
annosift --report reports/r.jsonl in out >stdout; echo "exit $?"
"$check_report" in out stdout reports/r.jsonl
[ -f reports/r.jsonl ] && [ ! -L reports/r.jsonl ] && cat reports/old
grep -c '"width": 1000000000000000019884624838656, "height": 1}' reports/r.jsonl
grep -o '"name": "q\\"b\\\\s\\udcff\\udcfe.xml"' reports/r.jsonl
annosift in plain >plain.stdout
cmp stdout plain.stdout && echo "stdout as without --report"

# Failing runs: an XML error and a coordinate error, each at some entry.
for bad in '<annotation><object>' \
           '<annotation><object><bndbox><xmin>0</xmin><ymin>0</ymin><xmax>9</xmax><ymax>12px</ymax></bndbox></object></annotation>'; do
  rm -rf bad out2
  cp -r in bad
  printf '%s' "$bad" >bad/Annotations/mixed.xml
  voc_img bad mixed
  annosift --report=out2/report.jsonl bad out2 >stdout 2>stderr; echo "failed run: exit $?"
  "$check_report" bad out2 stdout out2/report.jsonl stderr
done
ls -A reports out2 | grep -c annosift-

# An output root that cannot be made: the report tells it.
printf 'a file\n' >not_a_dir
annosift --report=reports/r3.jsonl in not_a_dir 2>/dev/null; echo "output root is a file: exit $?"
cat reports/r3.jsonl

# Refused before anything is created; a directory that cannot hold it.
for report in in/Annotations/r.jsonl in/JPEGImages/../JPEGImages/r.jsonl; do
  annosift --report="$report" in out3; echo "$report: exit $?"
done
[ ! -e out3 ] && echo "nothing created"
annosift --report=missing/r.jsonl in out4 >/dev/null; echo "missing directory: exit $?"
for report in reports reports/ reports/..; do
  annosift --report=$report in out6; echo "$report, a directory: exit $?"
done
[ ! -e out6 ] && echo "nothing created"
annosift in out5 --report 2>&1 >/dev/null | sed 's/; usage.*//'; echo "no value: exit ${PIPESTATUS[0]}"
