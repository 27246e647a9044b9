# A list file (--classes=@FILE, --rename=@FILE) holds at most 16 MiB; an
# error quotes only the start of a bad line; and memory running out while
# a list is read ends the command with one line, exit 1, nothing created,
# never an abort.
. "$CLI_COMMON"
skip_under_sanitizers "under a limit on virtual memory"
voc_dataset in
voc_ann in a '1 1 20 20'
voc_img in a

head -c $((16 * 1024 * 1024 + 1)) /dev/zero | tr '\0' '\n' >over
annosift --classes=@over in out 2>&1 | head -n 1; echo "too large: exit ${PIPESTATUS[0]}"
{ printf 'a\tb\n'; head -c 1000000 /dev/zero | tr '\0' 'x'; echo; } >bad
annosift --rename=@bad in out 2>&1 | head -n 1; echo "bad line: exit ${PIPESTATUS[0]}"
[ -e out ] || echo "no output root"

# 1.6 million names and as many pairs, each list under 16 MiB,
# under a limit of 60 MB.
seq 10000000 11599999 >many
(ulimit -v 60000; annosift --classes=@many in out); echo "memory: exit $?"
seq 1000000 2599999 | sed 's/$/\tx/' >pairs
(ulimit -v 60000; annosift --rename=@pairs in out); echo "memory, rename: exit $?"
[ -e out ] || echo "no output root"
