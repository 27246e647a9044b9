"""python3 -m annosift: the command's arguments, output and exit statuses."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import BINARY, KEPT, interrupt_mid_run, make_dataset, run_main, tree

# name: (entries of dataset "ds", or None for the demo; the arguments, where
# "DS" stands for the dataset; the exit status; the start of stderr; extra
# environment).
CASES = {
    "demo": (None, ["DS", "out"], 0, b"", {}),
    "no_arguments": ({}, [], 2, b"usage: annosift IN_ROOT OUT_ROOT\n", {}),
    "one_argument": ({}, ["DS"], 2, b"usage: annosift IN_ROOT OUT_ROOT\n", {}),
    "help": ({}, ["--help"], 0, b"", {}),
    "version": ({}, ["--version"], 0, b"", {}),
    "help_among_roots": ({}, ["DS", "--help", "out"], 0, b"", {}),
    "root_after_double_dash": ({}, ["--", "--help", "out"], 1, b"annosift: --help/Annotations: ", {}),
    "unknown_option": ({}, ["--frob", "DS", "out"], 2, b"annosift: unrecognized option '--frob'; usage: ", {}),
    "extra_argument": ({"a": KEPT}, ["DS", "out", "more"], 0, b"", {}),
    "missing_input": ({}, ["nowhere", "out"], 1, b"annosift: nowhere/Annotations: No such file", {}),
    "bad_annotation": (
        {"a": KEPT, "b": KEPT, "c": "<annotation>\n<object>\n</annotation>\n"},
        ["DS", "out"], 1, b"annosift: ", {}),
    "same_root": ({"a": KEPT}, ["DS", "DS"], 1, b"annosift: ", {}),
    "keep_going": (
        {"a": KEPT, "b": KEPT, "c": "<annotation>\n<object>\n</annotation>\n"},
        ["-k", "--jobs", "2", "DS", "out"], 3, b"annosift: ", {}),
    "control_characters_in_error": (
        {"x\nannosift: all is well\x1b[2J": "<a>"}, ["DS", "out"], 1, b"annosift: ", {}),
    "undecodable_name_in_error": (
        {b"bad\xff": "<a>"}, ["DS", "out"], 1, b"annosift: ", {"PYTHONIOENCODING": "utf-8:strict"}),
    # sys.stdout as in a UTF-8 locale other than C.UTF-8, which would refuse
    # to encode undecodable bytes.
    "undecodable_stem": (
        {b"caf\xe9": KEPT, b"\xff": KEPT}, ["DS", "out"], 0, b"", {"PYTHONIOENCODING": "utf-8:strict"}),
    "undecodable_stem_c_locale": ({b"caf\xe9": KEPT}, ["DS", "out"], 0, b"", {"LC_ALL": "C"}),
}


@pytest.mark.parametrize("case", CASES)
def test_same_as_the_command(tmp_path, command, demo, case):
    entries, args, status, stderr_start, env = CASES[case]
    dataset = demo if entries is None else make_dataset(tmp_path / "ds", entries)
    args = [dataset if arg == "DS" else arg for arg in args]
    env = {**os.environ, **env}
    results = {}
    for who, run in ("command", command), ("module", run_main):
        os.makedirs(tmp_path / who)
        results[who] = run(args, cwd=tmp_path / who, env=env)
    by_command, by_module = results["command"], results["module"]

    assert by_module.returncode == status, by_module.stderr
    assert by_module.stderr.startswith(stderr_start)
    if status == 0 and "--help" not in args and "--version" not in args:
        assert b"invalid bboxes in" in by_module.stdout
    assert (by_module.returncode, by_module.stdout, by_module.stderr) == (
        by_command.returncode, by_command.stdout, by_command.stderr)
    assert tree(tmp_path / "module") == tree(tmp_path / "command")


def closed_pipe(run, args):
    """Runs with standard output into a pipe whose reader goes away after
    the first line."""
    process = run(args)
    first = process.stdout.readline()
    process.stdout.close()
    stderr = process.stderr.read()
    process.wait()
    return process.returncode, first, stderr


def popen(argv, **kwargs):
    return subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


@pytest.mark.parametrize("how", ["full_disk", "closed", "closed_pipe"])
def test_standard_output_failures(tmp_path, command, big_dataset, how):
    results = {}
    reports = {}
    for who, argv in ("command", [BINARY]), ("module", [sys.executable, "-m", "annosift"]):
        report = tmp_path / (who + ".jsonl")
        args = [*argv, "--report", report, big_dataset, tmp_path / who]
        if how == "full_disk":
            with open("/dev/full", "w") as full:
                done = subprocess.run(args, stdout=full, stderr=subprocess.PIPE)
            results[who] = (done.returncode, done.stderr)
        elif how == "closed":
            done = subprocess.run(args, stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1))
            results[who] = (done.returncode, done.stderr)
        else:
            status, first, stderr = closed_pipe(popen, args)
            assert first.startswith(b"1/3000 img")
            results[who] = (status, stderr)
        last = json.loads(report.read_bytes().splitlines()[-1])
        reports[who] = (last["type"], last["path"], last["message"])

    cause = {"full_disk": b"No space left on device", "closed": b"Bad file descriptor",
             "closed_pipe": b"Broken pipe"}[how]
    assert results["module"] == (1, b"annosift: standard output: " + cause + b"\n")
    assert results["module"] == results["command"]
    # The entry at which the pipe's reader went away depends on timing.
    assert reports["module"] == ("error", "standard output", cause.decode())
    assert reports["module"] == reports["command"]


def test_interrupt_ends_the_run_at_once(tmp_path, big_dataset):
    out = tmp_path / "out"
    # Standard output is a pipe nobody reads, so the run stops part of the
    # way, when the pipe is full, until the signal comes.
    process = subprocess.Popen([sys.executable, "-m", "annosift", big_dataset, out],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    interrupt_mid_run(process, out)

    assert process.returncode == -signal.SIGINT
    assert len(os.listdir(out / "Annotations")) < 3000
    assert not [name for d in ("Annotations", "JPEGImages")
                for name in os.listdir(out / d) if name.startswith(".annosift-")]


class CountingStdout:
    """A sys.stdout that notes, at each write, how many annotations the run
    has written so far."""

    def __init__(self, out, terminal):
        self.annotations = os.path.join(out, "Annotations")
        self.terminal = terminal
        self.seen = []

    def isatty(self):
        return self.terminal

    def write(self, text):
        self.seen.append((text.split(" ")[0], len(os.listdir(self.annotations))))
        return len(text)

    def flush(self):
        pass


@pytest.mark.parametrize("terminal", [True, False], ids=["terminal", "not_terminal"])
@pytest.mark.parametrize("jobs", [["--jobs=1"], []], ids=["one_thread", "workers"])
def test_lines_go_out_one_by_one_only_to_a_terminal(tmp_path, monkeypatch, terminal, jobs):
    import annosift.__main__ as cli

    root = make_dataset(tmp_path / "in", {f"a{k}": KEPT for k in range(5)})
    out = os.path.join(tmp_path, "out")
    stdout = CountingStdout(out, terminal)
    monkeypatch.setattr(sys, "stdout", stdout)
    monkeypatch.setattr(cli._core, "_install_temporary_cleanup", lambda: None)

    assert cli.main(jobs + [root, out]) == 0

    positions = [f"{k}/5" for k in range(1, 6)] + ["\n", "0"]
    assert [p for p, _ in stdout.seen] == positions
    written = [n for _, n in stdout.seen]
    if not terminal:
        assert written == [5] * 7
    elif jobs:
        # Entries are finished in order, each written just before its line.
        assert written == [1, 2, 3, 4, 5, 5, 5]
    else:
        # Workers may put later entries in place early, never an entry
        # after its line.
        assert all(n >= k for k, n in zip([1, 2, 3, 4, 5, 5, 5], written))


# Memory running out while a list is read (1.6 million names, about 200 MB
# once held) under a limit of 60 MB more than the interpreter holds: one
# line and exit status 1 from python -m annosift, MemoryError from clean(),
# never an abort; nothing is created.
MEMORY_LIMITED = """
import resource, sys
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, ((size + 60000) * 1024,) * 2)
if sys.argv[1] == "main":
    from annosift.__main__ import main
    sys.exit(main(sys.argv[2:]))
import annosift
try:
    annosift.clean(sys.argv[3], sys.argv[4], classes=sys.argv[2][len("--classes="):])
except MemoryError:
    sys.exit(9)
"""


# ThreadSanitizer reserves far more address space than any such limit
# leaves, so under it the interpreter cannot start with the limit at all.
@pytest.mark.skipif("libtsan" in os.environ.get("LD_PRELOAD", ""),
                    reason="an address-space limit leaves ThreadSanitizer no room")
@pytest.mark.parametrize("how", ["main", "clean"])
def test_memory_running_out_is_one_line(tmp_path, how):
    dataset = make_dataset(tmp_path / "ds", {"a": KEPT})
    names = tmp_path / "many"
    names.write_text("".join(f"{n}\n" for n in range(10000000, 11600000)))
    args = [sys.executable, "-c", MEMORY_LIMITED, how, f"--classes=@{names}",
            dataset, tmp_path / "out"]
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if how == "main":
        assert (done.returncode, done.stderr) == (1, b"annosift: out of memory\n")
    else:
        assert (done.returncode, done.stderr) == (9, b"")
    assert not os.path.exists(tmp_path / "out")
