# 100,000 levels of nested elements are parsed, cleaned and written back
# without recursion: the kept annotation comes out byte for byte. The same
# document cut short fails cleanly at its end.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
{
  printf '<annotation><part>'
  yes '<d>' | head -n 100000 | tr -d '\n'
  printf 'core'
  yes '</d>' | head -n 100000 | tr -d '\n'
  printf '</part><object><name>deep</name><bndbox><xmin>1</xmin><ymin>1</ymin>'
  printf '<xmax>20</xmax><ymax>20</ymax></bndbox></object></annotation>'
} >in/Annotations/a.xml
timeout 60 annosift in out; echo "exit $?"
cmp in/Annotations/a.xml out/Annotations/a.xml && echo "written back unchanged"
rm -rf out
head -c 300018 in/Annotations/a.xml >cut.xml && mv cut.xml in/Annotations/a.xml
timeout 60 annosift in out; echo "cut short: exit $?"
echo "files written: $(find out -type f | wc -l)"
