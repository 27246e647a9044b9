# Entities that expand to gigabytes ("billion laughs": nested entities;
# "quadratic blowup": one large entity referenced many times) are refused
# by the parser's amplification limit, quickly and in bounded memory.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE annotation ['
  echo ' <!ENTITY l0 "lol">'
  for k in 1 2 3 4 5 6 7 8 9; do
    printf ' <!ENTITY l%d "' $k
    printf '&l%d;' $((k - 1)) $((k - 1)) $((k - 1)) $((k - 1)) $((k - 1)) \
      $((k - 1)) $((k - 1)) $((k - 1)) $((k - 1)) $((k - 1))
    echo '">'
  done
  echo ']>'
  echo '<annotation>&l9;</annotation>'
} >in/Annotations/a.xml
peak_kib peak timeout 20 annosift in out; echo "billion laughs: exit $?"
[ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
{
  printf '<!DOCTYPE annotation [<!ENTITY big "'
  head -c 100000 /dev/zero | tr '\0' a
  printf '">]>\n<annotation>'
  printf '&big;%.0s' $(seq 10000)
  printf '</annotation>\n'
} >in/Annotations/a.xml
peak_kib peak timeout 20 annosift in out; echo "quadratic blowup: exit $?"
[ "$(cat peak)" -lt 200000 ] && echo "bounded memory"
echo "files written: $(find out -type f | wc -l)"
