# Two runs into one output root at once: both succeed and every file is
# whole afterwards.
. "$CLI_COMMON"
voc_dataset in
for k in $(seq 300); do voc_ann in "e$k" '1 1 20 20' '0 0 3 3'; voc_img in "e$k"; done
annosift in out >one & annosift in out >two & wait
tail -n 1 one two
annosift in reference >/dev/null
diff -r out reference && echo "output whole"
echo "temporaries: $(ls -A out/Annotations out/JPEGImages | grep -c annosift)"
