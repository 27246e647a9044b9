# A character device where an annotation or an image is read (here through
# a symbolic link) is not a regular file: the run fails at once, without
# reading it, and writes nothing of the entry.
. "$CLI_COMMON"
voc_dataset in
ln -s /dev/null in/Annotations/a.xml
voc_img in a
timeout 10 annosift in out; echo "annotation /dev/null: exit $?"
rm in/Annotations/a.xml && voc_ann in a '1 1 20 20'
rm in/JPEGImages/a.jpg && ln -s /dev/zero in/JPEGImages/a.jpg
timeout 10 annosift in out; echo "image /dev/zero: exit $?"
echo "files written: $(find out -type f | wc -l)"
