# --progress: one line on standard error, drawn after an erase, erased
# before every other line written there and at the end; never on standard
# output. auto draws it only when standard error is a terminal and standard
# output is not one, or with -q; never and auto off a terminal draw
# nothing at all. Under the line, standard error's first line tells the
# format and layout found.
. "$CLI_COMMON"
python3 -c "import pty; pty.openpty()" 2>/dev/null ||
  { echo "no pseudo-terminal here" >&2; exit 77; }
voc_dataset in
for k in 1 2 3 4 5 6; do voc_ann in "e$k" '10 10 50 60' '0 0 0.5 9'; voc_img in "e$k"; done
printf '<annotation>\n<object>\n</annotation>\n' >in/Annotations/bad1.xml
printf '<annotation>\n' >in/Annotations/bad2.xml
voc_img in bad1; voc_img in bad2
annosift -k in plain >plain.out 2>plain.err

# The pieces of standard error between erases: progress lines (no line
# feed) and whole error lines, and an erase last.
pieces() {
  python3 - "$1" <<'PY'
import re, sys
err = open(sys.argv[1], "rb").read()
erase = b"\r\x1b[K"
pieces = err.split(erase)
progress = re.compile(rb"[0-9,]+(/[0-9,]+  [0-9]+%)?(  [0-9,]+ entries/s)?(  [0-9:]+ left)?")
kinds = set()
for piece in pieces[1:-1]:
    if progress.fullmatch(piece):
        kinds.add("progress")
    elif re.fullmatch(rb"(annosift: [^\r\n\x1b]*\n)+", piece):
        kinds.add("error lines")
    else:
        kinds.add("other: %r" % piece)
print("starts with an erase" if err.startswith(erase) else "starts: %r" % err[:20])
print("ends with an erase" if err.endswith(erase) else "ends: %r" % err[-20:])
print(", ".join(sorted(kinds)))
PY
}

annosift -k --progress=always in always >always.out 2>always.err; echo "always: $?"
pieces always.err
cmp always.out plain.out && echo "always: standard output as without it"
sed 's/\x1b\[K/\n/g' always.err | tr -d '\r' | grep '^annosift: ' >always.lines
head -1 always.lines
tail -n +2 always.lines | cmp - plain.err &&
  echo "always: then the error lines, whole and in order"
annosift -q -k --progress=always in always_q >/dev/null 2>always_q.err
echo "always, -q: $?"
pieces always_q.err

for mode in never auto; do
  annosift -k --progress=$mode in "$mode" >$mode.out 2>$mode.err; echo "$mode: $?"
  cmp $mode.out plain.out && cmp $mode.err plain.err && echo "$mode: as without it"
done

# auto on a terminal: with standard output elsewhere, or with -q.
python3 - <<'PY'
import os, pty, subprocess
def on_terminal(*args, stdout_terminal=False):
    leader, follower = pty.openpty()
    with open("tty.out", "wb") as out:
        p = subprocess.Popen(["annosift", *args], stdin=subprocess.DEVNULL,
                             stdout=follower if stdout_terminal else out, stderr=follower)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    p.wait()
    os.close(leader)
    return p.returncode, b"\x1b[K" in seen, seen.endswith(b"\r\x1b[K")
for name, args, tty_out in [("stdout to a file", ["in", "t1"], False),
                            ("stdout on the terminal", ["in", "t2"], True),
                            ("stdout on the terminal, -q", ["-q", "in", "t3"], True),
                            ("--progress=never", ["--progress=never", "in", "t4"], False)]:
    status, drawn, erased = on_terminal("-k", *args, stdout_terminal=tty_out)
    print(f"auto, {name}: exit {status}, line {'drawn' if drawn else 'not drawn'}"
          + (", erased at the end" if erased else ""))
PY
