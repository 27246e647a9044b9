# An annotation, an image or an annotation directory that cannot be read
# ends the run with the file and the cause; nothing of the entry is
# written. Each denial is probed first, so that the case cannot pass where
# permission bits do not bind.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
for locked in in/Annotations/a.xml in/JPEGImages/a.jpg in/Annotations; do
  rm -rf out
  chmod 000 "$locked"
  bounded_by_permissions cat "$locked" >/dev/null 2>&1 && echo "$locked: probe read, permissions do not bind"
  before=$(tree_digest in)
  bounded_by_permissions annosift in out; echo "$locked: exit $?"
  [ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
  chmod u+rwx "$locked"
  echo "files written: $(find out -type f | wc -l)"
done
