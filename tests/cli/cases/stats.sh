# --stats: after the summary (and the count line of --keep-going) the table
# of objects per label and the line of outcomes, with -q too; only after a
# summary that was written, and a table that cannot be written fails the
# run as the summary would, with its report ending in the error.
. "$CLI_COMMON"
demo=$(dirname "$CLI_COMMON")/../../examples/demo
annosift -q --stats "$demo" out; echo "demo: exit $?"
annosift "$demo" plain >plain.out
annosift --stats "$demo" again >stats.out
cmp -s plain.out stats.out || echo "the lines and summary come first, unchanged:" \
  "$(head -c "$(wc -c <plain.out)" stats.out | cmp - plain.out && echo yes)"

voc_dataset skips
voc_ann skips a '10 10 50 60' '0 0 0.5 9'; voc_img skips a
printf '<annotation>\n<object>\n</annotation>\n' >skips/Annotations/bad.xml
voc_img skips bad
annosift -q -k --stats skips out_k 2>skips.err; echo "--keep-going: exit $?"
sed 's/:[0-9]*:[0-9]*: .*/: .../' skips.err

# A table that cannot be written: the run fails, and its report says so.
if [ -w /dev/full ]; then
  annosift -q --stats --report=r.jsonl "$demo" out_full >/dev/full 2>full.err
  echo "to a full disk: exit $?"
  cat full.err
  tail -n 1 r.jsonl | grep -o '"type": "[a-z]*"'
fi
