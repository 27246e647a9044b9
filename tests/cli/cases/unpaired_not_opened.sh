# An entry without its image is reported and its annotation never opened;
# an entry of another extension pairs by its stem.
. "$CLI_COMMON"
voc_dataset in
echo 'not xml at all <' >in/Annotations/broken.xml
annosift in out; echo "exit $?"
voc_img in readme
echo 'some notes' >in/Annotations/readme.txt
rm in/Annotations/broken.xml
annosift in out; echo "exit $?"
