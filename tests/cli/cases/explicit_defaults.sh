# --min-size=1 and --max-aspect=6, today's rules given explicitly, change
# nothing: the same lines, errors, exit status, report and output tree as
# the plain run, on a dataset with invalid boxes, boxes of extreme shape and
# boxes just inside both limits.
. "$CLI_COMMON"
voc_every_outcome in
voc_ann in edges '0 0 1 1' '0 0 0.99 1' '0 0 5.99 1' '0 0 6 1' '0 0 1 6' \
  '0 0 11 2' '0 0 12 2' '-1e300 0 1e300 1e299' '0 0 2 12'
voc_img in edges
for options in "" "--min-size=1 --max-aspect=6" "--max-aspect=6.000 --min-size 1"; do
  name=run${options:+-explicit-$((++n))}
  # shellcheck disable=SC2086
  annosift $options --report "$name.jsonl" in "$name" >"$name.stdout" 2>"$name.stderr"
  echo "$? $options"
done
for run in run-explicit-1 run-explicit-2; do
  cmp run.stdout $run.stdout && cmp run.stderr $run.stderr &&
    cmp run.jsonl $run.jsonl &&
    [ "$(tree_digest run)" = "$(tree_digest $run)" ] && echo "$run: the same"
done
tail -n 1 run.stdout
tail -n 1 run.jsonl
