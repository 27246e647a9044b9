# More split lists than the limit on open descriptors lets the run stage
# at once: found before the first entry, and the run fails then, with
# nothing created; a limit with room for them lets the same run work.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
mkdir -p in/ImageSets/Main
for k in $(seq 300); do echo a >in/ImageSets/Main/l$k.txt; done
(ulimit -n 256; annosift --image-sets in out); echo "limit 256: exit $?"
[ -e out ] || echo "nothing created"
(ulimit -n 1024; annosift -q --image-sets in out >/dev/null); echo "limit 1024: exit $?"
echo "lists written: $(ls out/ImageSets/Main | wc -l)"
