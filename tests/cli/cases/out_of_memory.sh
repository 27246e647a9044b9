# Memory running out (ulimit -v) while a 100,000-object annotation is read
# ends the run cleanly: one error line naming the annotation, exit 1, no
# output file and no temporary. Threads that cannot be made (a process
# limit) only mean fewer workers, and no threads for the export's label
# files: the run gives the same output.
. "$CLI_COMMON"
skip_under_sanitizers "under a limit on virtual memory"
voc_dataset in
{
  echo '<annotation>'
  for k in $(seq 100000); do
    echo '<object><name>dog</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax><ymax>20</ymax></bndbox></object>'
  done
  echo '</annotation>'
} >in/Annotations/big.xml
voc_img in big
(ulimit -v 60000; annosift in out >/dev/null); echo "memory: exit $?"
find out -type f | wc -l

voc_dataset small
for k in $(seq 50); do voc_ann small "e$k" '1 1 20 20'; voc_img small "e$k"; done
annosift small reference >reference.lines
# The same with the sizes the export needs.
voc_dataset sized
for k in $(seq 50); do voc_ann sized "e$k" '1 1 20 20'; voc_img sized "e$k"; done
sed -i 's|</annotation>|<size><width>64</width><height>64</height></size></annotation>|' sized/Annotations/*.xml
annosift --export=coco,yolo sized reference-export >/dev/null
# The command runs as nobody, who may not reach the build tree (a clone below
# a directory only root may enter): a copy of it goes beside the data.
mkdir ../nobody-bin && cp "$(command -v annosift)" ../nobody-bin/annosift
chmod -R a+rwX . ../nobody-bin && chmod a+x "$(dirname "$PWD")"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
if ! as_nobody bash -c 'exec ../nobody-bin/annosift --version' >/dev/null 2>&1; then
  echo "nobody cannot reach $(dirname "$PWD"), so the run without threads is not tried" >&2
  exit 77
fi
as_nobody bash -c 'ulimit -u 1; exec ../nobody-bin/annosift --jobs 8 small threadless' >threadless.lines
echo "no threads: exit $?"
cmp reference.lines threadless.lines && diff -r reference threadless && echo "same output"
# The export's label files too are written without threads of their own.
as_nobody bash -c 'ulimit -u 1; exec ../nobody-bin/annosift --jobs 8 --export=coco,yolo sized threadless-export' >/dev/null
echo "no threads, export: exit $?"
diff -r reference-export/labels threadless-export/labels &&
  cmp reference-export/annotations.json threadless-export/annotations.json &&
  echo "same export"
