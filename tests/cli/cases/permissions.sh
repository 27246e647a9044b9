# The image copy keeps the source's permission bits; a new annotation gets
# 0666 less the umask, a replaced one keeps the old file's bits.
. "$CLI_COMMON"
umask 022
voc_dataset in
for stem in ro exec; do voc_ann in $stem '1 1 20 20'; voc_img in $stem; done
chmod 0444 in/JPEGImages/ro.jpg
chmod 0755 in/JPEGImages/exec.jpg
mkdir -p out/Annotations && echo old >out/Annotations/exec.xml && chmod 0600 out/Annotations/exec.xml
annosift in out >/dev/null; echo "exit $?"
stat -c '%n %a' out/JPEGImages/ro.jpg out/JPEGImages/exec.jpg out/Annotations/ro.xml out/Annotations/exec.xml
grep -c object out/Annotations/exec.xml
