# Standard output in non-blocking mode (O_NONBLOCK, set by whoever shares
# the pipe) with a reader that starts late: the full pipe is waited out,
# the run succeeds and every line arrives whole and in order.
. "$CLI_COMMON"
voc_dataset in
for k in $(seq 3000); do voc_ann in "unpaired$k"; done
voc_ann in kept '1 1 20 20'; voc_img in kept
annosift in reference >reference.lines
python3 -c '
import fcntl, os, sys
fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)
os.execvp("annosift", ["annosift", "in", "out"])
' | { sleep 0.5; cat; } >late.lines
echo "exit ${PIPESTATUS[0]}"
cmp reference.lines late.lines && echo "same lines"
