# --strict: exit status 4 when a run that went through removed an object,
# dropped an annotation or found an entry without its image; 0 for a
# dataset that needed nothing; 3 still when --keep-going skipped entries;
# 1 for a failure. The lines and files are those of the run without it.
. "$CLI_COMMON"
voc_dataset clean
voc_ann clean a '10 10 50 60'; voc_img clean a
mkdir cases
for what in invalid extreme dropped no_image skipped; do
  cp -r clean "cases/$what"
done
voc_ann cases/invalid b '10 10 50 60' '0 0 0.5 9'; voc_img cases/invalid b
voc_ann cases/extreme b '10 10 50 60' '0 0 60 10'; voc_img cases/extreme b
voc_ann cases/dropped b '0 0 0.5 9'; voc_img cases/dropped b
voc_ann cases/no_image b '10 10 50 60'
printf '<annotation>\n' >cases/skipped/Annotations/b.xml; voc_img cases/skipped b

run() {
  annosift -q "$@" >/dev/null 2>&1
  echo "$*: $?" | sed 's| cases/| |; s| out[^ ]*$||'
}
run --strict clean out_clean
for what in invalid extreme dropped no_image; do
  run --strict "cases/$what" "out_$what"
done
run --strict -k cases/skipped out_skipped_k
run --strict cases/skipped out_skipped
run -n --strict cases/invalid out_dry
run cases/invalid out_plain
annosift --strict cases/invalid out_lines >strict.out
annosift cases/invalid out_lines2 >plain.out
cmp strict.out plain.out && echo "the same lines"

# A size rewritten by --fix-size is a change, and its line says so; a size
# that only differs from the image (--check-images alone) is none.
testdata=$(dirname "$CLI_COMMON")/../../src/image/testdata
voc_dataset cases/sized
voc_ann cases/sized a '1 1 9 9'
cp "$testdata/plain.jpg" cases/sized/JPEGImages/a.jpg
run --strict --check-images cases/sized out_checked
run --strict --fix-size cases/sized out_fixed
annosift -q --strict --fix-size cases/sized out_fixed_line 2>&1 >/dev/null | tail -n 1
