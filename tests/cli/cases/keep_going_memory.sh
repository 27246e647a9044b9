# With --keep-going, the command keeps no record of the entries it skips,
# only their number: 30,000 skipped entries with long names (whose errors
# would take some 18 MB) leave its memory where a handful would.
. "$CLI_COMMON"
skip_under_sanitizers "a bound on memory"
voc_dataset in
long=$(printf 'x%.0s' $(seq 200))
cd in
for k in $(seq 30000); do
  echo '<annotation>' >"Annotations/$k$long.xml"
  : >"JPEGImages/$k$long.jpg"
done
cd ..
peak_kib peak annosift -q -k in out >/dev/null 2>errors; echo "exit $?"
echo "errors: $(wc -l <errors)"
[ "$(cat peak)" -lt 12000 ] && echo "bounded memory"
