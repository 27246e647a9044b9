# Options: usage errors create nothing; --quiet keeps only the summary;
# --jobs=1 and the default give the same lines and tree; "--" and "./-x"
# reach roots whose names start with '-'.
. "$CLI_COMMON"
voc_dataset in
for k in 1 2 3 4 5 6 7 8 9; do
  voc_ann in "s$k" '10 10 50 60' '0 0 0.5 9'
  voc_img in "s$k"
done
voc_ann in gone '0 0 0.5 9'
voc_img in gone
for bad in --frob -x --jobs=0 --jobs=x --image-ext=jpg --image-ext=.a/b \
           --report= --quiet=1; do
  annosift "$bad" in out 2>>errors; echo "$bad: $?"
done
annosift in out --jobs 2>>errors; echo "--jobs without a value: $?"
[ ! -e out ] && echo "nothing created"
wc -l <errors
grep -c '; usage: annosift \[OPTION\]\.\.\. IN_ROOT OUT_ROOT$' errors
grep -c "^Try 'annosift --help' for more information\.\$" errors

annosift in default >default.out; echo "default: $?"
annosift -j 1 in one >one.out; echo "--jobs=1: $?"
cmp default.out one.out && echo "same lines"
[ "$(tree_digest default)" = "$(tree_digest one)" ] && echo "same tree"
annosift --quiet in quiet; echo "--quiet: $?"
[ "$(tree_digest default)" = "$(tree_digest quiet)" ] && echo "quiet: same tree"

cp -r in ./-in
annosift -q -- -in -out; echo "after --: $?"
annosift -q ./-in ./-dot; echo "./-in: $?"
[ "$(tree_digest default)" = "$(tree_digest ./-out)" ] &&
  [ "$(tree_digest default)" = "$(tree_digest ./-dot)" ] && echo "dash roots: same tree"
