# SIGTERM in the middle of a run, into a fresh output and over the files of
# an earlier run: the run dies by the signal and leaves no temporary
# (.annosift-*) and no partial file; every output file is either the old
# one or the complete new one, and no new annotation stands beside an old
# or missing image.
. "$CLI_COMMON"
entries=2000
voc_dataset in
for k in $(seq -w 0 $((entries - 1))); do voc_ann in "e$k" '1 1 20 20'; done
head -c $((entries * 16384)) /dev/urandom |
  split -b 16384 -a ${#entries} -d --additional-suffix=.jpg - in/JPEGImages/e
annosift in reference >/dev/null || echo "reference run failed"
before=$(tree_digest in)
# Each round kills the run once the image of the entry PERCENT of the way
# through the listing has changed.
for round in "fresh output 10" "over earlier output 10" \
             "over earlier output 30" "over earlier output 60"; do
  percent=${round##* }
  watched=$(ls -U in/Annotations | sed -n "$((entries * percent / 100))p")
  watched=${watched%.xml}
  rm -rf out && mkdir -p out/Annotations out/JPEGImages
  if [[ $round == over* ]]; then
    for k in $(seq -w 0 $((entries - 1))); do
      echo old >"out/Annotations/e$k.xml"; echo old >"out/JPEGImages/e$k.jpg"
    done
  fi
  annosift in out >/dev/null &
  pid=$!
  for _ in $(seq 5000); do
    [ "$(stat -c %s "out/JPEGImages/$watched.jpg" 2>/dev/null || echo 0)" -gt 4 ] && break
    sleep 0.002
  done
  kill -TERM $pid
  wait $pid; echo "$round%: exit $?"
  [ -z "$(find out -name '.annosift-*')" ] && echo "no temporary"
  (cd reference && sha256sum */*) >reference.sums
  (cd out && sha256sum */*) >out.sums
  awk -v old="$(echo old | sha256sum | cut -d' ' -f1)" '
    NR == FNR { want[$2] = $1; next }
    { got[$2] = $1; new[$2] = ($1 == want[$2]) }
    $1 != want[$2] && $1 != old { print "partial or foreign: " $2 }
    END {
      for (f in got) if (f ~ /\.xml$/ && new[f]) {
        img = f; sub(/^Annotations/, "JPEGImages", img); sub(/\.xml$/, ".jpg", img)
        if (!new[img]) print "annotation without its image: " f
        done++
      }
      if (done > 0 && done < '"$entries"') print "cut short"
    }' reference.sums out.sums
  [ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
done
