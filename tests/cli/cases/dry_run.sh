# --dry-run: the same lines, summary, errors and exit status as the real
# run, the same report byte for byte, and not one change to the file
# system; an output root that is the input's own is refused as usual. A
# dry run that went through says so last on standard error; a failed one
# tells its error alone.
. "$CLI_COMMON"
mkdir data
cd data
voc_every_outcome in
# Failures on the reading side: unusable XML, an image that is a directory.
cp -r in bad_xml
printf '<annotation><object>' >bad_xml/Annotations/kept.xml
cp -r in bad_image
rm bad_image/JPEGImages/kept.jpg
mkdir bad_image/JPEGImages/kept.jpg

for input in in bad_xml bad_image; do
  before=$(tree_digest .)
  annosift -n "$input" "out_$input" >../dry.out 2>../dry.err; dry=$?
  annosift --dry-run --report=../dry.jsonl "$input" "out_$input" >/dev/null 2>&1
  [ "$(tree_digest .)" = "$before" ] && echo "$input: dry run changed nothing"
  annosift --report=../real.jsonl "$input" "out_$input" >../real.out 2>../real.err
  echo "$input: exit $dry, real run exit $?"
  if [ "$dry" = 0 ]; then
    tail -n 1 ../dry.err
    head -n -1 ../dry.err >../dry.err.head && mv ../dry.err.head ../dry.err
  fi
  cmp ../dry.out ../real.out && cmp ../dry.err ../real.err && echo "$input: same output"
  cmp ../dry.jsonl ../real.jsonl && echo "$input: same report"
done
cat ../real.err

before=$(tree_digest .)
annosift -n in in; echo "same root: exit $?"
annosift --dry-run=yes in out; echo "with a value: exit $?"
annosift -nq in out_in; echo "over an earlier output: exit $?"
[ "$(tree_digest .)" = "$before" ] && echo "nothing changed"

# What a dry run still writes, it names.
annosift -nq --report=../r.jsonl --html=../p.html in out_in 2>&1 >/dev/null
[ -s ../r.jsonl ] && [ -s ../p.html ] && echo "report and page written"
