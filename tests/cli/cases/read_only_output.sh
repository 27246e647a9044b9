# An output directory that cannot be written ends the run at the first file
# to go there, before anything of that entry becomes visible: no annotation
# without its image, no temporary, and the earlier output unchanged.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
before=$(tree_digest in)
for dir in out/Annotations out/JPEGImages out; do
  rm -rf out && mkdir -p out/Annotations out/JPEGImages
  echo 'earlier' >out/Annotations/old.xml
  [ "$dir" = out ] && rmdir out/JPEGImages
  chmod a-w "$dir"
  bounded_by_permissions touch "$dir/probe" 2>/dev/null && echo "$dir: probe written, permissions do not bind"
  bounded_by_permissions annosift in out; echo "$dir: exit $?"
  chmod u+w "$dir"
  find out | sort | tr '\n' ' '; echo
  cat out/Annotations/old.xml
done
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
