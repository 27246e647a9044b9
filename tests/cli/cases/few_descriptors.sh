# Under a low limit on open descriptors (ulimit -n) a run with workers
# stages fewer entries ahead, or none, and gives the output of the run on
# one thread, at any limit that lets that run work.
. "$CLI_COMMON"
voc_dataset in
for k in $(seq 200); do voc_ann in "e$k" '1 1 20 20'; voc_img in "e$k"; done
annosift --jobs 1 in reference >reference.lines
for limit in 12 16 24 64; do
  (ulimit -n $limit; annosift --jobs 8 in "out$limit" >"out$limit.lines")
  echo "limit $limit: exit $?"
  cmp reference.lines "out$limit.lines" && diff -r reference "out$limit" && echo "same output"
done
