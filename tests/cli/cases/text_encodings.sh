# Bytes that are not text in the document's encoding fail with their
# position; UTF-16 (with or without a byte order mark) and a UTF-8 byte
# order mark are read, and the annotation is written in US-ASCII with
# character references.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
box='<object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax><ymax>20</ymax></bndbox></object>'
try() {
  rm -rf out
  cat >in/Annotations/a.xml
  annosift in out >/dev/null; echo "$1: exit $?"
  [ -f out/Annotations/a.xml ] && { cat out/Annotations/a.xml; echo; }
}
printf '<annotation><name>caf\xe9</name>%s</annotation>' "$box" | try "Latin-1 byte in UTF-8 text"
printf '<annotation note="\xc3">%s</annotation>' "$box" | try "truncated sequence in an attribute"
printf '<annotation><name>\xed\xa0\x80</name>%s</annotation>' "$box" | try "encoded surrogate"
printf '<annotation><name>a\0b</name>%s</annotation>' "$box" | try "NUL byte"
printf '<annotation><name>&#0;</name>%s</annotation>' "$box" | try "reference to NUL"
printf '<?xml version="1.0" encoding="Shift_JIS"?><annotation>%s</annotation>' "$box" | try "unknown encoding"
{ printf '\xff\xfe'; printf '<annotation><name>\xc3\xa9t\xc3\xa9</name>%s</annotation>' "$box" | iconv -f UTF-8 -t UTF-16LE; } | try "UTF-16LE with mark"
{ printf '\xfe\xff'; printf '<annotation><name>\xf0\x9f\x98\x80</name>%s</annotation>' "$box" | iconv -f UTF-8 -t UTF-16BE; } | try "UTF-16BE with mark"
printf '<annotation>%s</annotation>' "$box" | iconv -f UTF-8 -t UTF-16BE | try "UTF-16BE without mark"
printf '\xef\xbb\xbf<annotation><name>\xe2\x98\xba</name>%s</annotation>' "$box" | try "UTF-8 with mark"
