# A directory or FIFO where a file is read is a failure that never blocks.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'
mkdir in/JPEGImages/a.jpg
timeout 10 annosift in out; echo "directory image: $?"
ls -A out/Annotations out/JPEGImages
rm -r in/JPEGImages/a.jpg; voc_img in a
rm in/Annotations/a.xml; mkfifo in/Annotations/a.xml
timeout 10 annosift in out; echo "fifo annotation: $?"
