# A 10 MB attribute value is kept and written back whole, in seconds.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
{
  printf '<annotation note="'
  head -c 10000000 /dev/zero | tr '\0' 'v'
  printf '">\n\t<object><name>dog</name><bndbox><xmin>1</xmin><ymin>1</ymin>'
  printf '<xmax>20</xmax><ymax>20</ymax></bndbox></object>\n</annotation>'
} >in/Annotations/a.xml
start=$(date +%s)
timeout 60 annosift in out; echo "exit $?"
[ $(($(date +%s) - start)) -lt 10 ] && echo "in seconds"
cmp in/Annotations/a.xml out/Annotations/a.xml && echo "written back unchanged"
