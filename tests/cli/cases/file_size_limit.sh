# Under a file size limit (ulimit -f, in KiB) a copy or a line beyond it
# fails with "File too large" and ends the run with its message; nothing
# kills the process, and no partial file or temporary is left.
. "$CLI_COMMON"
voc_dataset in
voc_ann in large '1 1 20 20'; head -c 40000 /dev/zero >in/JPEGImages/large.jpg
(ulimit -f 16; annosift in out >/dev/null); echo "image: exit $?"
find out -type f | sort
voc_dataset quiet
for k in $(seq 400); do voc_ann quiet "unpaired$k"; done
(ulimit -f 16; annosift quiet out2 >lines); echo "lines: exit $?"
[ "$(stat -c %s lines)" -le 16384 ] && echo "lines within the limit"
