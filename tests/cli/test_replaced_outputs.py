#!/usr/bin/env python3
"""Files written with -o, -n and -d are replaced only when the run reaches its end: what the
case tables cannot set up (signals, links, pipes, modes, the directory left behind).

usage: test_replaced_outputs.py PROGRAM
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

GAME = b'[Event "x"]\n[Result "1-0"]\n\n1. e4 e5 1-0\n'
WRITTEN = (b'[Event "x"]\n[Site "?"]\n[Date "????.??.??"]\n[Round "?"]\n[White "?"]\n'
           b'[Black "?"]\n[Result "1-0"]\n\n1. e4 e5 1-0\n\n')
OLD = b"old contents\n"

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def environment(prefix):
    """Under a tracer, sanitizer builds cannot check for leaks: the check is left out."""
    env = dict(os.environ)
    if prefix:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def fresh_directory():
    work = tempfile.mkdtemp(prefix="tarnwick-replace-")
    write(os.path.join(work, "g.pgn"), GAME)
    write(os.path.join(work, "out.pgn"), OLD)
    return work


def interrupted_while_waiting(program, prefix, name):
    """The input name typed after -o by mistake: the run waits on standard input, and the
    file keeps its contents meanwhile and after an interrupt; nothing is left beside it."""
    work = fresh_directory()
    before = sorted(os.listdir(work))
    proc = subprocess.Popen(prefix + [program, "-o", "g.pgn"], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=environment(prefix))
    time.sleep(0.5)
    check(name, read(os.path.join(work, "g.pgn")) == GAME, "emptied while the run waits")
    # Under a tracer the signal goes to the traced program itself.
    target = proc.pid
    if prefix:
        with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as children:
            target = int(children.read().split()[0])
    os.kill(target, signal.SIGINT)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        check(name, False, "the run did not end on the interrupt")
    check(name, read(os.path.join(work, "g.pgn")) == GAME, "changed by the interrupted run")
    check(name, sorted(os.listdir(work)) == before, f"left {sorted(os.listdir(work))}")
    shutil.rmtree(work)


def error_and_normal_ends(program, prefix, name):
    """A run ended by an error leaves the targets and the directory as they were; a run that
    ends normally replaces them and leaves nothing else."""
    work = fresh_directory()
    write(os.path.join(work, "rest.pgn"), OLD)
    before = sorted(os.listdir(work))
    proc = subprocess.run(prefix + [program, "-s", "-o", "out.pgn", "-n", "rest.pgn", "-d",
                                    "new.pgn", "-emissing.pgn", "g.pgn"],
                          cwd=work, capture_output=True, timeout=60, env=environment(prefix))
    check(name + ", error", proc.returncode == 1, f"status {proc.returncode}")
    check(name + ", error", read(os.path.join(work, "out.pgn")) == OLD, "-o file changed")
    check(name + ", error", read(os.path.join(work, "rest.pgn")) == OLD, "-n file changed")
    check(name + ", error", sorted(os.listdir(work)) == before, f"left {sorted(os.listdir(work))}")
    proc = subprocess.run(prefix + [program, "-s", "-o", "out.pgn", "-d", "new.pgn", "g.pgn",
                                    "g.pgn"], cwd=work, capture_output=True, timeout=60,
                          env=environment(prefix))
    check(name + ", normal end", proc.returncode == 0, f"status {proc.returncode}")
    check(name + ", normal end", read(os.path.join(work, "out.pgn")) == WRITTEN,
          "-o file not replaced")
    check(name + ", normal end", os.path.exists(os.path.join(work, "new.pgn")), "-d not made")
    check(name + ", normal end", sorted(os.listdir(work)) == sorted(before + ["new.pgn"]),
          f"left {sorted(os.listdir(work))}")
    shutil.rmtree(work)


def links_and_modes(program):
    """A symbolic link is followed to the file it names, which is replaced (or made); an
    existing file keeps its mode, a new one gets the mode the umask gives."""
    work = fresh_directory()
    os.mkdir(os.path.join(work, "sub"))
    write(os.path.join(work, "sub", "real.pgn"), OLD)
    os.chmod(os.path.join(work, "sub", "real.pgn"), 0o640)
    os.symlink("sub/real.pgn", os.path.join(work, "link.pgn"))
    os.symlink("sub/later.pgn", os.path.join(work, "dangling.pgn"))
    proc = subprocess.run([program, "-s", "-o", "link.pgn", "-n", "dangling.pgn", "-d",
                           "fresh.pgn", "--stalemate", "g.pgn"], cwd=work, capture_output=True,
                          timeout=60, preexec_fn=lambda: os.umask(0o027))
    check("links", proc.returncode == 0, f"status {proc.returncode} {proc.stderr!r}")
    check("links", os.path.islink(os.path.join(work, "link.pgn")), "the link was replaced")
    check("links", read(os.path.join(work, "sub", "real.pgn")) == b"",
          "the file named by the link was not replaced")
    check("links", os.path.islink(os.path.join(work, "dangling.pgn")), "the link was replaced")
    check("links", read(os.path.join(work, "sub", "later.pgn")) == WRITTEN,
          "the file named by the dangling link was not made")
    check("modes", stat.S_IMODE(os.stat(os.path.join(work, "sub", "real.pgn")).st_mode) == 0o640,
          "the mode of the replaced file changed")
    check("modes", stat.S_IMODE(os.stat(os.path.join(work, "fresh.pgn")).st_mode) == 0o640,
          "a new file does not get the mode of the umask")
    check("links", sorted(os.listdir(os.path.join(work, "sub"))) == ["later.pgn", "real.pgn"],
          f"left {sorted(os.listdir(os.path.join(work, 'sub')))}")
    shutil.rmtree(work)


def special_files(program):
    """Devices, pipes and the process's own streams are written directly, never replaced."""
    work = fresh_directory()
    fifo = os.path.join(work, "pipe")
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(read(fifo)))
    reader.start()
    proc = subprocess.run([program, "-s", "-o", "pipe", "g.pgn"], cwd=work, capture_output=True,
                          timeout=60)
    reader.join(timeout=60)
    check("named pipe", proc.returncode == 0, f"status {proc.returncode}")
    check("named pipe", received == [WRITTEN], f"received {received!r}")
    check("named pipe", stat.S_ISFIFO(os.stat(fifo).st_mode), "the pipe was replaced")
    # Standard output appending to a file: /dev/stdout writes after what is there.
    sink_path = os.path.join(work, "sink.pgn")
    write(sink_path, OLD)
    with open(sink_path, "ab") as sink:
        proc = subprocess.run([program, "-s", "-o", "/dev/stdout", "g.pgn"], cwd=work,
                              stdout=sink, stderr=subprocess.PIPE, timeout=60)
    check("/dev/stdout", proc.returncode == 0, f"status {proc.returncode} {proc.stderr!r}")
    check("/dev/stdout", read(sink_path) == OLD + WRITTEN, f"got {read(sink_path)!r}")
    proc = subprocess.run([program, "-s", "-o", "/dev/null", "g.pgn"], cwd=work,
                          capture_output=True, timeout=60)
    check("/dev/null", proc.returncode == 0 and stat.S_ISCHR(os.stat("/dev/null").st_mode),
          f"status {proc.returncode}")
    check("special files", sorted(os.listdir(work)) == ["g.pgn", "out.pgn", "pipe", "sink.pgn"],
          f"left {sorted(os.listdir(work))}")
    shutil.rmtree(work)


def main():
    program = os.path.abspath(sys.argv[1])
    interrupted_while_waiting(program, [], "typed -o before the input")
    error_and_normal_ends(program, [], "unnamed temporary")
    links_and_modes(program)
    special_files(program)
    # Where the file system makes no unnamed file, the temporary has a name: made to fail
    # here, that way is checked too (when strace can do it).
    strace = shutil.which("strace")
    if strace is not None:
        prefix = [strace, "-f", "-o", "/dev/null", "-P", ".", "-e", "trace=openat", "-e",
                  "inject=openat:error=EOPNOTSUPP"]
        probe = subprocess.run(prefix + ["true"], capture_output=True)
        if probe.returncode == 0:
            error_and_normal_ends(program, prefix, "named temporary")
            interrupted_while_waiting(program, prefix, "named temporary, interrupted")
    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
