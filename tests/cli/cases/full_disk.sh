# On a full disk (a 2 MB tmpfs) a run with workers stops where the run on
# one thread stops: at the same entry, with the same message and the same
# output, every time, although the entries staged ahead held space.
. "$CLI_COMMON"
mkdir small
mount -t tmpfs -o size=2m tmpfs small 2>/dev/null ||
  { echo "cannot mount a tmpfs here (needs root)" >&2; exit 77; }
trap 'umount small' EXIT
voc_dataset in
for k in $(seq -w 0 399); do
  voc_ann in "e$k" '1 1 20 20'
  head -c 3000 /dev/urandom >"in/JPEGImages/e$k.jpg"
done
annosift --jobs 1 in small/out >reference.lines 2>reference.err
echo "one thread: exit $?"
grep -c 'No space left on device' reference.err
(cd small/out && find . -type f | sort | xargs sha256sum) >reference.files
same=0
for round in $(seq 10); do
  rm -rf small/out
  annosift --jobs 8 in small/out >run.lines 2>run.err
  status=$?
  (cd small/out && find . -type f | sort | xargs sha256sum) >run.files
  if [ $status = 1 ] && cmp -s reference.lines run.lines &&
     cmp -s reference.err run.err && cmp -s reference.files run.files; then
    same=$((same + 1))
  else
    echo "round $round differs: exit $status, $(wc -l <run.lines) lines, $(cat run.err)"
  fi
done
echo "$same of 10 runs with workers stop as the one-thread run"
