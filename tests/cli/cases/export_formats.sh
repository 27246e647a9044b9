# --export=coco,yolo: the objects the cleaned annotations keep, read back by
# an independent reader (tests/export/check_export.py) and compared box for
# box with the cleaned XML. A run that fails (a kept entry without a size)
# and a dry run leave none of the export and no temporary; --keep-going
# exports all but the entry it skips; a bad format list is a usage error.
. "$CLI_COMMON"
check_export=$(dirname "$CLI_COMMON")/../export/check_export.py

# ann ROOT STEM SIZE [LABEL BOX]...: an annotation of size SIZE ("W H", or
# "" for none) with one object per LABEL and BOX "xmin ymin xmax ymax".
ann() {
  root=$1 stem=$2 size=$3
  shift 3
  {
    printf '<annotation>\n\t<filename>%s.jpg</filename>\n' "$stem"
    if [ -n "$size" ]; then
      set -- $size "$@"
      printf '\t<size><width>%s</width><height>%s</height>' "$1" "$2"
      printf '<depth>3</depth></size>\n'
      shift 2
    fi
    while [ $# -ge 2 ]; do
      label=$1 box=$2
      shift 2
      set -- $box "$@"
      printf '\t<object>\n\t\t<name>%s</name>\n\t\t<pose>Left</pose>\n' "$label"
      printf '\t\t<truncated>0</truncated>\n\t\t<difficult>1</difficult>\n'
      printf '\t\t<bndbox><xmin>%s</xmin><ymin>%s</ymin>' "$1" "$2"
      printf '<xmax>%s</xmax><ymax>%s</ymax></bndbox>\n\t</object>\n' "$3" "$4"
      shift 4
    done
    printf '</annotation>\n'
  } >"$root/Annotations/$stem.xml"
}

voc_dataset in
# The worked box of the README: 11 21 30 25 in 100 by 50.
ann in worked '100 50' dog '11 21 30 25' 'say "hi" \ &lt;&amp;&gt;' '1 1 100 50'
ann in removed '640 480' cat '10.5 20 300 400' cat '50 10 10 60' dog '0 0 600 5'
ann in dropped '640 480' dog '50 10 10 60'
ann in no_image '640 480' dog '10 10 50 60'
for stem in worked removed dropped; do voc_img in $stem; done

annosift -q --export=coco,yolo in out; echo "exit $?"
python3 "$check_export" out --formats=coco,yolo
ls -A out
cat out/classes.txt out/labels/worked.txt
# Again over the earlier output: every file of the export is replaced.
annosift -q --export=yolo,coco in out >/dev/null; echo "again: exit $?"
python3 "$check_export" out --formats=coco,yolo
ls -A out out/labels

# A kept entry without a size fails the run at that entry; none of the
# export is left, nor any temporary.
cp -r in nosize
ann nosize unsized '' dog '10 10 50 60'
voc_img nosize unsized
annosift -q --export=coco,yolo nosize out_nosize 2>../err; echo "exit $?"
cat ../err
ls -A out_nosize
find out_nosize -name '.annosift-*'
# With --keep-going it is skipped and the rest exported.
annosift -q -k --export=coco,yolo nosize out_kept 2>../err; echo "keep going: exit $?"
cat ../err
python3 "$check_export" out_kept --formats=coco,yolo
ls -A out_kept

# A dry run writes nothing, and fails where the real run does.
before=$(tree_digest .)
annosift -q -n --export=coco,yolo in out_dry; echo "dry run: exit $?"
annosift -q -n --export=coco,yolo nosize out_dry 2>../err; echo "dry run: exit $?"
cat ../err
[ "$(tree_digest .)" = "$before" ] && echo "dry runs changed nothing"

for list in bogus coco,coco yolo,coco,yolo '' coco, COCO; do
  annosift --export="$list" in out_usage 2>../err; echo "'$list': exit $?"
  cat ../err
done
[ -e out_usage ] || echo "no output root made"
