# In the middle of a run, the output's Annotations directory is exchanged
# for a symbolic link to the input's own (renameat2 with RENAME_EXCHANGE).
# The run goes on writing into the directory it opened, which now stands
# under the link's old name, and the input stays as it was. The run is held
# in the middle by its standard output, a pipe of one page that is not read
# until the exchange is done: the first lines in the pipe show that the
# directories are open, and about a hundred entries wait behind the blocked
# write (64 KiB of lines are written at a time).
. "$CLI_COMMON"
if ! python3 -c 'import ctypes' 2>/dev/null; then
  echo "no python3 with ctypes to make the exchange" >&2
  exit 77
fi
entries=400
voc_dataset in
long=$(printf 'n%.0s' $(seq 200))
for k in $(seq -w 0 $((entries - 1))); do voc_ann in "$long$k" '1 1 20 20'; done
head -c "$entries" /dev/zero |
  split -b 1 -a ${#entries} -d --additional-suffix=.jpg - "in/JPEGImages/$long"
annosift in reference >reference.out || echo "reference run failed"
ln -s ../in/Annotations swap
before=$(tree_digest in)
python3 - >run.out <<'PY'
import ctypes, fcntl, os, select, subprocess, sys
F_SETPIPE_SZ, AT_FDCWD, RENAME_EXCHANGE = 1031, -100, 2
r, w = os.pipe()
fcntl.fcntl(w, F_SETPIPE_SZ, 4096)
run = subprocess.Popen(["annosift", "in", "out"], stdout=w)
os.close(w)
select.select([r], [], [])
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(AT_FDCWD, b"out/Annotations", AT_FDCWD, b"swap",
                  RENAME_EXCHANGE) != 0:
    sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
with os.fdopen(r, "rb") as lines:
    sys.stdout.buffer.write(lines.read())
sys.exit(run.wait())
PY
echo "exit $?"
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
[ "$(readlink out/Annotations)" = ../in/Annotations ] && echo "the link stands at out/Annotations"
diff -r reference/Annotations swap && echo "every annotation written into the opened directory"
cmp reference.out run.out && echo "the lines of an undisturbed run"
