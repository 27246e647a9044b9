# A line that cannot be written ends the run with exit 1, never a success.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'
voc_img in a
annosift in out >/dev/full; echo "full disk: $?"
annosift in out >&-; echo "closed: $?"
for k in $(seq 3000); do voc_ann in "unpaired$k"; done
annosift in out | head -n 1 | cut -c1-2; echo "closed pipe: ${PIPESTATUS[0]}"
# Without entry lines the summary is the first line written: a report then
# ends with the error that ended the run, never with the summary.
annosift -q --report=full.jsonl in out >/dev/full; echo "quiet, full disk: $?"
tail -n 1 full.jsonl
annosift -q -k --report=closed.jsonl in out >&-; echo "quiet, closed: $?"
tail -n 1 closed.jsonl
