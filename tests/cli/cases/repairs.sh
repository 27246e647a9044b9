# The repairs: --rename, --classes, --clip, --min-size, --max-aspect and
# --dedupe together, each change and removal in the report, the rewritten
# annotation, an annotation without a usable size, and usage errors.
. "$CLI_COMMON"
voc_dataset in
obj() {
  printf '<object><name>%s</name><bndbox><xmin>%s</xmin><ymin>%s</ymin>' "$1" "$2" "$3"
  printf '<xmax>%s</xmax><ymax>%s</ymax></bndbox></object>\n' "$4" "$5"
}
{
  printf '<annotation><size><width>650</width><height>480</height></size>\n'
  obj 'person ' -50 10 9999 300 # renamed, then clipped
  obj persn 10 10 60 60         # renamed into a listed class
  obj cat 10 10 60 60           # not listed
  obj person 10 10 60 60        # the same as the second once renamed
  obj person 700 1 800 9        # wholly outside
  obj person 0.5 1 1.4 10       # clipped, then under a pixel wide
  obj person -0.5 20 30.5 70    # clipped, kept
  obj person 0 1 3 40           # clipped, then narrower than 4
  obj pole 1 1 650 480          # exactly on the edges
  obj pole 1 1 11 151           # 15 times as high as wide: under 20
  obj pole 1 1 650 240.5        # IoU 0.5 with the box on the edges
  obj pole 1 1 650 240          # IoU just under 0.5
  obj pole 1 1 11 151           # the same box as an earlier one
  printf '</annotation>\n'
} >in/Annotations/a.xml
{
  printf '<annotation>\n'
  obj person -5 0 20 20
  printf '</annotation>\n'
} >in/Annotations/b.xml
{
  printf '<annotation><size><width>100</width><height>100</height></size>\n'
  obj dog 1 1 50 50
  printf '</annotation>\n'
} >in/Annotations/c.xml
for stem in a b c; do voc_img in $stem; done
printf 'person\npole\n' >classes
printf 'person \tperson\npersn\tperson\n' >renames

repairs=(--clip --min-size=4 --max-aspect=20 --classes=@classes
         --rename=@renames --dedupe=0.5)
annosift -q "${repairs[@]}" --report r.jsonl in out; echo "exit $?"
# Without the index, which follows the listing order.
for stem in a b c; do
  grep "\"stem\": \"$stem\"" r.jsonl | sed 's/"index": [0-9]*, //'
done
tail -n 1 r.jsonl
cat out/Annotations/a.xml out/Annotations/b.xml
ls out/Annotations

# The same from lists on the command line and on one thread.
annosift -q -j 1 --clip --min-size 4 --max-aspect 20 --classes=person,pole \
  '--rename=person =person,persn=person' --dedupe=.5 --report r1.jsonl in out1
cmp r.jsonl r1.jsonl && [ "$(tree_digest out)" = "$(tree_digest out1)" ] &&
  echo "the same from lists, on one thread"

# --max-aspect=off keeps the tall pole and the box 10,049 wide; --dedupe
# alone removes the same box only.
annosift -q --max-aspect=off --dedupe --report off.jsonl in off
grep -o '"reason": "[a-z_]*"' off.jsonl | sort | uniq -c

for bad in --min-size=0 --max-aspect=1 --max-aspect=x --dedupe=0 \
           --classes=a,,b --rename=a --rename=a=b,a=c --classes=@missing; do
  annosift "$bad" in bad 2>>errors; echo "$bad: $?"
done
[ ! -e bad ] && echo "nothing created"
sed -e 's/; usage: .*//' -e "/^Try 'annosift --help' for more information\.\$/d" errors
