# --report to something that is there and is no regular file is written to
# as a stream, never replaced: a FIFO (also through a symbolic link), and
# a link to standard output as /dev/stdout is one (made here, so that a
# fault could replace only a file of this case), be standard output a pipe
# or a file. The stream gets the
# whole report, ending in the summary or, after a failure, in the error.
# A directory or a socket is refused before anything is created.
. "$CLI_COMMON"
check_report=$(dirname "$CLI_COMMON")/check_report.py
voc_every_outcome in

mkfifo fifo
ln -s fifo to_fifo
for report in fifo to_fifo; do
  timeout 20 cat fifo >got &
  annosift --report=$report in out >stdout; echo "$report: exit $?"
  wait
  "$check_report" in out stdout got
done
[ -p fifo ] && [ -L to_fifo ] && echo "fifo and link still there"

# Standard output a pipe: the records and then the summary line come
# through it, in that order.
ln -s /proc/self/fd/1 stdout_link
annosift -q --report=stdout_link in out | tail -n 3 | cut -c 1-17
echo "pipe: exit ${PIPESTATUS[0]}"
# Standard output a file: written through standard output itself, so that
# the lines and the records follow each other instead of overwriting.
annosift --report=stdout_link in out >both; echo "file: exit $?"
grep '^{' both >records; grep -v '^{' both >lines
"$check_report" in out lines records
[ -L stdout_link ] && echo "the link still there"

# A failed run: the stream ends in the error.
voc_ann in zz_bad '1 1'
sed -i 's/<\/annotation>//' in/Annotations/zz_bad.xml
voc_img in zz_bad
timeout 20 cat fifo >got &
annosift -q --report=fifo in out2 >stdout 2>stderr; echo "failed: exit $?"
wait
tail -n 1 got | cut -c 1-16
[ -s stderr ] && echo "one error line: $(wc -l <stderr)"
rm in/Annotations/zz_bad.xml in/JPEGImages/zz_bad.jpg

mkdir dir
ln -s dir to_dir
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'
for report in dir sock; do
  annosift --report=$report in out3 2>&1; echo "$report: exit $?"
done
[ -e out3 ] || echo "nothing created"
[ -S sock ] && [ -d dir ] && echo "directory and socket still there"
