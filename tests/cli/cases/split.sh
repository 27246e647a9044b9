# --split: new split lists of the images copied, dealt by the plan's
# fractions with each group of copies in one split and each label spread in
# proportion; the same seed gives the same lists, another seed others. VOC
# writes ImageSets/Main/<split>.txt, YOLO <split>.txt of the images' paths.
# The labels per split with --stats; a bad plan, or --image-sets beside
# it, is a usage error.
. "$CLI_COMMON"
voc_dataset in
# 30 entries of cat, 10 of dog, 10 of both; every fifth image a copy of
# the one before it.
n=0
add() {
  voc_ann in "$1" "$2" ${3:+"$3"}
  sed -i "s|<name>dog</name>|<name>$4</name>|" in/Annotations/"$1".xml
  [ -n "$5" ] && sed -i "0,/<name>$4<\/name>/s||<name>$5</name>|" in/Annotations/"$1".xml
  voc_img in "$1"
}
for k in $(seq -w 0 49); do
  if [ "$k" -lt 30 ]; then add "e$k" '1 1 20 20' '' cat
  elif [ "$k" -lt 40 ]; then add "e$k" '1 1 20 20' '' dog
  else add "e$k" '1 1 20 20' '2 2 30 30' dog cat
  fi
done
prev=
for k in $(seq -w 0 49); do
  [ $((10#$k % 5)) = 4 ] && cp "in/JPEGImages/e$prev.jpg" "in/JPEGImages/e$k.jpg"
  prev=$k
done

annosift -q --sort --stats --split=train=0.6,val=0.2,test=0.2:seed=7 \
  --report r.jsonl in voc; echo "voc: exit $?"
wc -l <voc/ImageSets/Main/train.txt
python3 - <<'PY'
import json
lists = {s: open(f"voc/ImageSets/Main/{s}.txt").read().split() for s in ("train", "val", "test")}
split_of = {stem: s for s, stems in lists.items() for stem in stems}
print("each entry in one list:", sorted(split_of) == [f"e{k:02}" for k in range(50)])
groups = [json.loads(l)["images"] for l in open("r.jsonl") if '"duplicate_images"' in l]
print("groups:", len(groups), "each in one split:",
      all(len({split_of[i[:-4]] for i in g}) == 1 for g in groups))
print([json.loads(l)["images"] for l in open("r.jsonl") if '"type": "split"' in l])
PY
annosift -q --sort --split=train=0.6,val=0.2,test=0.2:seed=7 in again >/dev/null
diff -r voc/ImageSets again/ImageSets && echo "the same seed, the same lists"
annosift -q --split=train=0.6,val=0.2,test=0.2:seed=7 in unsorted >/dev/null
for list in train val test; do
  LC_ALL=C sort unsorted/ImageSets/Main/$list.txt | cmp -s - voc/ImageSets/Main/$list.txt ||
    echo "$list differs in the listing's order"
done
echo "the listing's order changes only the order of the lines"
annosift -q --sort --split=train=0.6,val=0.2,test=0.2:seed=8 in other >/dev/null
diff -q voc/ImageSets/Main/train.txt other/ImageSets/Main/train.txt >/dev/null ||
  echo "another seed, other lists"

# YOLO: the lists beside images/, of the images' paths.
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
[ -f "$testdata/plain.jpg" ] || { echo "no $testdata" >&2; exit 77; }
mkdir -p yolo/images yolo/labels
printf 'cat\n' >yolo/classes.txt
cp "$testdata/plain.jpg" yolo/images/y0.jpg
cp "$testdata/plain.jpg" yolo/images/y1.jpg
cp "$testdata/progressive.jpg" yolo/images/y2.jpg
cp "$testdata/orientation6.jpg" yolo/images/y3.jpg
for k in 0 1 2 3; do printf '0 0.5 0.5 0.2 0.2\n' >yolo/labels/y$k.txt; done
annosift -q --sort --split=a=0.5,b=0.5 yolo yolo_out; echo "yolo: exit $?"
cat yolo_out/a.txt yolo_out/b.txt | LC_ALL=C sort
grep -l y0.jpg yolo_out/a.txt yolo_out/b.txt | xargs grep -c 'y[01].jpg'

annosift --split=train=0.6,val=0.6 in bad 2>&1; echo "bad: exit $?"
annosift --split=train=0.5,val=0.5 --image-sets in bad 2>&1; echo "with --image-sets: exit $?"
[ -e bad ] || echo "nothing made"
