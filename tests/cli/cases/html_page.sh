# --html=FILE: the run's page, put in place whole at the end: it links
# every image it shows by a relative path that leads to the file (the
# output's copy, or the input's image where there is none), and loads
# nothing from elsewhere. A failed run's page shows the error; a page in a
# dataset's Annotations or JPEGImages is refused before anything is made.
. "$CLI_COMMON"
demo=$(dirname "$CLI_COMMON")/../../examples/demo
mkdir -p pages/deep
# The hrefs of the page's images and whether each leads to a file, and
# whether anything is loaded from elsewhere.
links() {
  python3 - "$1" <<'PY'
import os, re, sys, urllib.parse
page = sys.argv[1]
text = open(page, encoding="utf-8").read()
hrefs = sorted(set(re.findall(r'<image href="([^"]+)"', text)))
found = [os.path.isfile(os.path.join(os.path.dirname(page), urllib.parse.unquote(h)))
         for h in hrefs]
print(f"{len(hrefs)} images linked, {sum(found)} found;",
      "output copies:", sum("out/JPEGImages/" in h for h in hrefs))
print("loads from elsewhere" if re.search(r'(src|href)="(https?:)?//', text) or "<script src" in text
      else "self-contained")
print("error shown" if 'id="error"' in text else "no error")
PY
}
annosift -q --html=pages/deep/run.html "$demo" out >/dev/null; echo "demo: exit $?"
links pages/deep/run.html
annosift -q -n --html=dry.html "$demo" out_dry >/dev/null 2>&1; echo "dry run: exit $?"
links dry.html
[ ! -e out_dry ] && echo "dry run: no output made"

voc_dataset bad
voc_ann bad a '10 10 50 60' '0 0 0.5 9'; voc_img bad a
printf '<annotation>\n' >bad/Annotations/b.xml; voc_img bad b
annosift -q --html=bad.html bad out_bad 2>bad.err; echo "failed run: exit $?"
sed 's/:[0-9]*:[0-9]*: .*/: .../' bad.err
grep -o 'id="error">[^<]*' bad.html | sed 's/:[0-9]*:[0-9]*: .*/: .../'

for place in bad/Annotations bad/JPEGImages out/Annotations out/JPEGImages; do
  before=$(tree_digest .)
  annosift -q --html=$place/run.html bad out; echo "in $place: exit $?"
  [ "$(tree_digest .)" = "$before" ] && echo "in $place: nothing made"
done 2>&1
annosift --html= bad out_usage 2>&1; echo "empty name: exit $?"
