# The stem column is 40 bytes wide, counted in bytes, and never cuts a stem.
. "$CLI_COMMON"
for stem in img1 aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd aaaaaaaaaabbbbbbbbbbccccccccccddddddddddE 'héllo wörld {}' ; do
  rm -rf in out
  voc_dataset in
  voc_ann in "$stem" '1 1 20 20'
  voc_img in "$stem"
  annosift in out
done
rm -rf in && voc_dataset in && voc_ann in missing '1 1 2 2' && annosift in out
