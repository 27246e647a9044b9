# A line that cannot be written ends the run with exit 1, never a success.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'
voc_img in a
annosift in out >/dev/full; echo "full disk: $?"
annosift in out >&-; echo "closed: $?"
for k in $(seq 3000); do voc_ann in "unpaired$k"; done
annosift in out | head -n 1 | cut -c1-2; echo "closed pipe: ${PIPESTATUS[0]}"
