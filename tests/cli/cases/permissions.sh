# The image copy keeps the source's permission bits, sticky included, but
# never the set-user-ID and set-group-ID bits (a copy made by root must not
# grant root's rights); a new annotation gets 0666 less the umask, a
# replaced one keeps the old file's bits, again without those two.
. "$CLI_COMMON"
umask 022
voc_dataset in
for stem in ro exec setid sticky; do voc_ann in $stem '1 1 20 20'; voc_img in $stem; done
chmod 0444 in/JPEGImages/ro.jpg
chmod 0755 in/JPEGImages/exec.jpg
chmod 1755 in/JPEGImages/sticky.jpg
chown nobody:nogroup in/JPEGImages/setid.jpg 2>/dev/null
chmod 6755 in/JPEGImages/setid.jpg
mkdir -p out/Annotations && echo old >out/Annotations/exec.xml && chmod 0600 out/Annotations/exec.xml
echo old >out/Annotations/setid.xml && chmod 6750 out/Annotations/setid.xml
annosift in out >/dev/null; echo "exit $?"
stat -c '%n %a' out/JPEGImages/ro.jpg out/JPEGImages/exec.jpg \
  out/JPEGImages/setid.jpg out/JPEGImages/sticky.jpg out/Annotations/ro.xml \
  out/Annotations/exec.xml out/Annotations/setid.xml
grep -c object out/Annotations/exec.xml
