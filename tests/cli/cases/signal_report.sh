# SIGINT, SIGTERM or SIGHUP in the middle of a run with a report, a page
# and an export: the run stops before its next entry, puts its report in
# place with a record for every entry finished and, last, the error record
# "cancelled by SIG<NAME>" (the page shows it), leaves no export and no
# temporary, and then ends by the signal. A second signal while the run
# cannot get on (standard output a FIFO nobody reads) ends it at once.
. "$CLI_COMMON"
set -m  # background runs get the signals as a terminal would send them
entries=2000
voc_dataset in
for k in $(seq -w 0 $((entries - 1))); do voc_ann in "e$k" '1 1 20 20'; done
sed -i 's|<annotation>|<annotation><size><width>64</width><height>64</height></size>|' in/Annotations/*.xml
head -c $((entries * 16384)) /dev/urandom |
  split -b 16384 -a ${#entries} -d --additional-suffix=.jpg - in/JPEGImages/e
watched=$(ls -U in/Annotations | sed -n "$((entries / 5))p")
watched=${watched%.xml}
for signal in INT TERM HUP; do
  rm -rf out r.jsonl p.html
  annosift --report=r.jsonl --html=p.html --export=yolo in out >/dev/null 2>run.stderr &
  pid=$!
  for _ in $(seq 5000); do
    [ -s "out/JPEGImages/$watched.jpg" ] && break
    sleep 0.002
  done
  kill -"$signal" $pid
  wait $pid 2>/dev/null; echo "$signal: exit $?"
  cat run.stderr
  python3 - "$signal" <<'PY'
import json, sys
records = [json.loads(line) for line in open("r.jsonl")]
last = records[-1]
entries = [r for r in records if r["type"] == "entry"]
print("last record:", last["type"], last["message"])
print("entries told up to the one cancelled:", last["index"] == len(entries) + 1)
print("cut short:", 0 < len(entries) < 2000)
page = open("p.html").read()
print("page tells it:", "cancelled by SIG" + sys.argv[1] in page)
PY
  ls out/labels out/classes.txt 2>&1 | sed 's/^ls: //'
  [ -z "$(find . -name '.annosift-*')" ] && echo "no temporary"
done

set +m  # no job notice for the run the second signal ends
rm -rf out r.jsonl && mkfifo lines
exec 3<>lines
annosift --report=r.jsonl in out >lines 2>run.stderr &
pid=$!
# Until a thread of the run waits in the kernel to write to the full FIFO
# (a slow machine takes more than a moment to fill it), at most 60 s.
for _ in $(seq 6000); do
  cat /proc/$pid/task/*/wchan 2>/dev/null | grep -q pipe_w && break
  sleep 0.01
done
kill -TERM $pid; sleep 0.2
kill -0 $pid 2>/dev/null && echo "alive after one SIGTERM, blocked on its output"
kill -TERM $pid
wait $pid 2>/dev/null; echo "second SIGTERM: exit $?"
exec 3>&-
cat run.stderr
[ ! -e r.jsonl ] && echo "no report"
[ -z "$(find . -name '.annosift-*')" ] && echo "no temporary"
