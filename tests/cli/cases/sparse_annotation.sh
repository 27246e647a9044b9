# A sparse file as annotation fails at once and in bounded memory: one of
# 1 GiB by its size alone, beyond the 64 MiB that an annotation may hold,
# before a byte is read; one of 64 MiB at its first NUL byte, the file
# being read in pieces, never whole.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
start=$(date +%s)
for size in 1G 64M; do
  rm -f in/Annotations/a.xml
  truncate -s $size in/Annotations/a.xml
  peak_kib peak timeout 20 annosift in out; echo "$size holes only: exit $?"
  [ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
  printf '<annotation>\n<object>' | dd of=in/Annotations/a.xml conv=notrunc status=none
  peak_kib peak timeout 20 annosift in out; echo "$size tags, then holes: exit $?"
  [ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
done
[ $(($(date +%s) - start)) -lt 10 ] && echo "at once"
echo "files written: $(find out -type f | wc -l)"
