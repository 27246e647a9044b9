# A directory at the image's output path receives the copy inside it; one
# at the annotation's output path is a failure that leaves no temporary.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
mkdir -p out/JPEGImages/a.jpg
annosift in out >/dev/null; echo "exit $?"
find out -type f | sort
rm -r out && mkdir -p out/Annotations/a.xml
annosift in out; echo "exit $?"
ls -A out/Annotations out/Annotations/a.xml
