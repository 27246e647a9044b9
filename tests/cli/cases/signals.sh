# SIGTERM, SIGINT, SIGHUP or SIGQUIT in the middle of a run, into a fresh
# output and over the files of an earlier run: the run dies by the signal
# and leaves no temporary (.annosift-*) and no partial file; every output
# file is either the old one or the complete new one, and no new annotation
# stands beside an old or missing image. A signal that was ignored when the
# run started stays ignored.
. "$CLI_COMMON"
ulimit -c 0  # SIGQUIT would dump core
set -m       # background runs get the signals as a terminal would send them
entries=2000
voc_dataset in
for k in $(seq -w 0 $((entries - 1))); do voc_ann in "e$k" '1 1 20 20'; done
head -c $((entries * 16384)) /dev/urandom |
  split -b 16384 -a ${#entries} -d --additional-suffix=.jpg - in/JPEGImages/e
annosift in reference >/dev/null || echo "reference run failed"
before=$(tree_digest in)
# Each round sends SIGNAL once the image of the entry PERCENT of the way
# through the listing has changed.
for round in "TERM fresh output 10" "TERM over earlier output 10" \
             "TERM over earlier output 30" "TERM over earlier output 60" \
             "INT over earlier output 30" "HUP over earlier output 30" \
             "QUIT over earlier output 30"; do
  percent=${round##* }
  signal=${round%% *}
  watched=$(ls -U in/Annotations | sed -n "$((entries * percent / 100))p")
  watched=${watched%.xml}
  rm -rf out && mkdir -p out/Annotations out/JPEGImages
  if [[ $round == *over* ]]; then
    for k in $(seq -w 0 $((entries - 1))); do
      echo old >"out/Annotations/e$k.xml"; echo old >"out/JPEGImages/e$k.jpg"
    done
  fi
  annosift in out >/dev/null 2>run.stderr &
  pid=$!
  for _ in $(seq 5000); do
    [ "$(stat -c %s "out/JPEGImages/$watched.jpg" 2>/dev/null || echo 0)" -gt 4 ] && break
    sleep 0.002
  done
  kill -"$signal" $pid
  wait $pid 2>/dev/null; echo "$round%: exit $?"  # the shell's job notice
  cat run.stderr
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

# Started with SIGHUP, SIGINT and SIGQUIT ignored (as a background job of a
# script gets the last two), the run ignores them. Its standard output is a
# FIFO that nobody reads yet, so the run is blocked in the middle.
rm -rf out && mkfifo lines
exec 3<>lines
(trap '' HUP INT QUIT; exec annosift in out >lines) &
pid=$!
sleep 0.5
kill -HUP $pid; kill -INT $pid; kill -QUIT $pid
sleep 0.2
kill -0 $pid 2>/dev/null && echo "alive after SIGHUP, SIGINT and SIGQUIT"
cat lines >ignored.stdout 3>&- &
exec 3>&-
wait $pid; echo "ignored: exit $?"
wait
tail -n 1 ignored.stdout
diff -r reference out && echo "ignored: complete output"
