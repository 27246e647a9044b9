# --sync flushes every output file (fdatasync) and then the output's
# directories (fsync) before the summary; without it nothing is flushed.
# The output is the same either way.
. "$CLI_COMMON"
skip_under_sanitizers "under strace (LeakSanitizer refuses ptrace)"
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 77; }
voc_dataset in
for k in 1 2 3; do voc_ann in "e$k" '1 1 20 20'; voc_img in "e$k"; done
voc_ann in dropped '1 1 90 2'; voc_img in dropped
annosift in reference >reference.lines
for option in --sync ""; do
  strace -f -qq -e trace=fdatasync,fsync -o calls annosift $option in "out$option" >lines
  echo "${option:-plain}: exit $?, $(grep -c '^[0-9]* *fdatasync(' calls) files and $(grep -c '^[0-9]* *fsync(' calls) directories flushed"
  cmp reference.lines lines && diff -r reference "out$option" && echo "same output"
done
