# Names beyond the memory budget are spilled where no output directory can
# affect them. With a regular file standing at OUT/Annotations, a run with no
# kept entry prints every line and succeeds; a run with one fails when that
# entry first writes there, after the lines of the entries before it.
. "$CLI_COMMON"
voc_dataset in
long=$(printf 'n%.0s' $(seq 200))
seq -f "%04g$long.xml" 3000 | (cd in/Annotations && xargs touch)
annosift in reference >reference.out; echo "reference: exit $?"
mkdir out && echo file >out/Annotations
annosift in out >out.out; echo "file at Annotations: exit $?"
cmp reference.out out.out && echo "same lines"
tail -n 1 out.out
cat out/Annotations

voc_ann in kept '1 1 20 20'; voc_img in kept
annosift in reference2 >reference2.out
annosift in out >out2.out; echo "kept entry: exit $?"
lines=$(wc -l <out2.out)
head -n "$lines" reference2.out | cmp - out2.out &&
  sed -n "$((lines + 1))p" reference2.out | grep -q ' kept ' &&
  echo "lines up to the kept entry"
cat out/Annotations
