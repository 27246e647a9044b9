# --sort: two datasets holding the same entries, created in opposite orders
# (so listed in different orders by most file systems), give the same
# standard output, report, page and export, byte for byte; the entries come
# in byte order of their names (C collation, as sort(1) under LC_ALL=C)
# whatever order the directory lists them in.
. "$CLI_COMMON"

# ann ROOT STEM LABEL: an annotation of 100 by 100 with one LABEL box.
ann() {
  printf '<annotation><filename>%s.jpg</filename><size><width>100</width>' "$2"
  printf '<height>100</height><depth>3</depth></size><object><name>%s</name>' "$3"
  printf '<bndbox><xmin>10</xmin><ymin>10</ymin><xmax>50</xmax><ymax>60</ymax>'
  printf '</bndbox></object></annotation>\n'
}

# make ROOT STEM...: one entry per "STEM:LABEL", in the order given; the
# stem "gone" has no image.
make() {
  root=$1
  shift
  voc_dataset "$root"
  for item in "$@"; do
    stem=${item%%:*}
    ann "$root" "$stem" "${item#*:}" >"$root/Annotations/$stem.xml"
    [ "$stem" = gone ] || voc_img "$root" "$stem"
  done
}

items=()
for k in $(seq 1 40); do
  items+=("e$k:label$((k % 7))")
done
items+=("B:Zebra" "gone:dog" "x-1:owl" "x_1:owl" "x1:emu")
reversed=()
for ((k = ${#items[@]} - 1; k >= 0; k--)); do reversed+=("${items[k]}"); done

mkdir one two
make one/in "${items[@]}"
make two/in "${reversed[@]}"
for d in one two; do
  (cd $d && annosift --sort --report=report.jsonl --html=page.html \
    --export=coco,yolo \
    in out >stdout; echo "exit $?" >>stdout)
done

# The image list holds absolute paths: each is read from its own root.
for d in one two; do sed "s|^$PWD/$d/|ROOT/|" $d/out/train.txt >$d/train; done
# The page tells when its run started: the two runs may fall in two seconds.
for d in one two; do
  sed "s|<tr><th>started</th><td>[^<]*</td>|<tr><th>started</th><td>WHEN</td>|" \
    $d/page.html >$d/page
done
for f in stdout report.jsonl page out/annotations.json out/classes.txt \
  train; do
  if cmp -s one/$f two/$f; then echo "same $f"; else echo "differs: $f"; fi
done
for f in one/out/labels/*.txt; do
  cmp -s "$f" "two/${f#one/}" || echo "differs: $f"
done
# The per-entry lines name the stems in byte order.
sed -n 's|^[0-9]*/[0-9]* \([^ ]*\) .*|\1|p' one/stdout >stems
LC_ALL=C sort -c stems && echo "lines in byte order"
head -2 stems
tail -3 one/stdout
