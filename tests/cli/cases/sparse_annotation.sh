# A 1 GiB sparse file as annotation fails at its first NUL byte, at once
# and in bounded memory: the file is read in pieces, never whole.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
truncate -s 1G in/Annotations/a.xml
start=$(date +%s)
peak_kib peak timeout 20 annosift in out; echo "holes only: exit $?"
[ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
printf '<annotation>\n<object>' | dd of=in/Annotations/a.xml conv=notrunc status=none
peak_kib peak timeout 20 annosift in out; echo "tags, then holes: exit $?"
[ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
[ $(($(date +%s) - start)) -lt 10 ] && echo "at once"
echo "files written: $(find out -type f | wc -l)"
