# External entities and an external DTD are never opened. Each points at a
# FIFO whose writer would report it if anyone opened the FIFO for reading;
# a reference to an external entity is an "undefined entity" failure, and
# an unused external DTD changes nothing.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
mkfifo secret.fifo dtd.fifo
writers=""
for fifo in secret.fifo dtd.fifo; do
  (echo 'top secret' >"$fifo"; echo "$fifo was opened") &
  writers="$writers $!"
done
box='<object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax><ymax>20</ymax></bndbox></object>'
for entity in "SYSTEM \"file://$PWD/secret.fifo\"" \
              'SYSTEM "../../secret.fifo"' \
              'PUBLIC "-//annosift//secret//EN" "../../secret.fifo"'; do
  printf '<!DOCTYPE annotation [<!ENTITY s %s>]>\n<annotation><name>&s;</name>%s</annotation>\n' \
    "$entity" "$box" >in/Annotations/a.xml
  timeout 10 annosift in out; echo "external entity: exit $?"
done
printf '<!DOCTYPE annotation SYSTEM "../../dtd.fifo">\n<annotation>%s</annotation>\n' "$box" \
  >in/Annotations/a.xml
timeout 10 annosift in out >/dev/null; echo "external DTD: exit $?"
grep -c 'secret' out/Annotations/a.xml
{ kill $writers; wait; } 2>/dev/null
