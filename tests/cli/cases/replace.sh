# --replace: the output is exactly this run's (no annotation, image or label
# file of an earlier run stays beside it; the user's other files do), and a
# run that fails or is stopped leaves the earlier output as it was (the files
# that name the output root by its path, data.yaml, train.txt and yolo.data,
# differ from the reference by that path alone).
. "$CLI_COMMON"
voc_dataset in
for stem in a b c; do voc_ann in "$stem" '1 1 20 20'; voc_img in "$stem"; done
sed -i 's|<annotation>|<annotation><size><width>64</width><height>64</height></size>|' in/Annotations/*.xml
annosift -q --export=yolo in reference >/dev/null
voc_dataset out
for stem in a old; do
  echo earlier >"out/Annotations/$stem.xml"; echo earlier >"out/JPEGImages/$stem.jpg"
done
mkdir out/labels && echo '7 0.5 0.5 0.1 0.1' >out/labels/old.txt
echo "the user's" >out/notes.txt
cp -a out earlier
annosift --replace --export=yolo in out >/dev/null; echo "exit $?"
diff -r -x notes.txt -x data.yaml -x train.txt -x yolo.data reference out && echo "exactly this run's output"
cat out/notes.txt
[ -z "$(find out -name '.annosift-*')" ] && echo "no temporary"
# Standard output full at the summary: the earlier output stands.
rm -rf out && cp -a earlier out
annosift --replace --export=yolo in out >/dev/full 2>/dev/null; echo "stdout full: exit $?"
diff -r earlier out && echo "earlier output as it was"
[ -z "$(find out -name '.annosift-*')" ] && echo "no temporary"
