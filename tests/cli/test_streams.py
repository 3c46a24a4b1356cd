#!/usr/bin/env python3
"""Output streams that the case tables cannot set up: outputs that are an input under
another name (links, standard input and output), and writes that fail (a full device, a
closed standard output, a reader that goes away).

usage: test_streams.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile

GAME = b'[Event "x"]\n[Result "1-0"]\n\n1. e4 e5 1-0\n'
REFUSED = "tarnwick: refusing to write {}: it is the same file as the input {}.\n"

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def run(program, args, cwd, **kwargs):
    return subprocess.run([program] + args, cwd=cwd, capture_output=True, timeout=120,
                          **{k: v for k, v in kwargs.items() if k != "capture_output"})


def same_file_cases(program):
    """Every spelling of an input as an output is refused before the input changes."""
    rows = [
        # (name, how the output reaches the input, arguments, output named, input named)
        ("symbolic link as -o", "symlink", ["-o", "link.pgn", "g.pgn"], "link.pgn", "g.pgn"),
        ("hard link as -a", "hardlink", ["-a", "link.pgn", "g.pgn"], "link.pgn", "g.pgn"),
        ("symbolic link as -l", "symlink", ["-l", "link.pgn", "g.pgn"], "link.pgn", "g.pgn"),
        ("input named after the output", "symlink", ["-n", "g.pgn", "link.pgn"], "g.pgn",
         "link.pgn"),
        ("directory spelling", "none", ["-o", "./sub/../g.pgn", "g.pgn"], "./sub/../g.pgn",
         "g.pgn"),
    ]
    for name, link, args, output, source in rows:
        with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
            path = os.path.join(work, "g.pgn")
            with open(path, "wb") as handle:
                handle.write(GAME)
            os.mkdir(os.path.join(work, "sub"))
            if link == "symlink":
                os.symlink("g.pgn", os.path.join(work, "link.pgn"))
            elif link == "hardlink":
                os.link(path, os.path.join(work, "link.pgn"))
            proc = run(program, args, work)
            check(name, proc.returncode == 1, f"status {proc.returncode}")
            check(name, proc.stderr.decode() == REFUSED.format(output, source),
                  f"stderr {proc.stderr!r}")
            with open(path, "rb") as handle:
                check(name, handle.read() == GAME, "the input changed")

    # Standard input as the input and the output file; standard output appending to the
    # input, which would otherwise read its own output forever.
    with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
        path = os.path.join(work, "g.pgn")
        with open(path, "wb") as handle:
            handle.write(GAME)
        with open(path, "rb") as source:
            proc = run(program, ["-o", "g.pgn"], work, stdin=source)
        check("standard input as -o", proc.returncode == 1, f"status {proc.returncode}")
        check("standard input as -o",
              proc.stderr.decode() == REFUSED.format("g.pgn", "standard input"),
              f"stderr {proc.stderr!r}")
        with open(path, "ab") as sink:
            proc = subprocess.run([program, "g.pgn"], cwd=work, stdout=sink,
                                  stderr=subprocess.PIPE, timeout=120)
        check("standard output appending to the input", proc.returncode == 1,
              f"status {proc.returncode}")
        check("standard output appending to the input",
              proc.stderr.decode() == REFUSED.format("standard output", "g.pgn"),
              f"stderr {proc.stderr!r}")
        with open(path, "rb") as handle:
            check("standard input and output", handle.read() == GAME, "the input changed")

    # Standard error, the log when no -l is given, appending to an input or made empty over
    # it by the shell: the run would read its own diagnostics. Refused before any input is
    # read; the refusal is the one line written there.
    for mode, before in (("ab", GAME), ("wb", b"")):
        name = f"standard error opened '{mode}' on the input"
        with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
            path = os.path.join(work, "g.pgn")
            with open(path, "wb") as handle:
                handle.write(GAME)
            with open(path, mode) as sink:
                try:
                    proc = subprocess.run([program, "g.pgn"], cwd=work, stdout=subprocess.PIPE,
                                          stderr=sink, timeout=20)
                    status = proc.returncode
                except subprocess.TimeoutExpired:
                    status = "none: it did not end"
            check(name, status == 1, f"status {status}")
            with open(path, "rb") as handle:
                contents = handle.read()
            expected = before + REFUSED.format("standard error", "g.pgn").encode()
            check(name, contents == expected, f"the input holds {contents[:200]!r}")


def write_failure_cases(program):
    """A failed write is reported once with the file and the reason, status 1, and no
    success line."""
    full = "No space left on device"
    rows = [
        # (name, arguments, standard output, expected stderr after the per-game lines)
        ("-o on a full device", ["-o", "/dev/full", "g.pgn"], None,
         f"tarnwick: error writing /dev/full: {full}\n"),
        ("-a on a full device", ["-a", "/dev/full", "g.pgn"], None,
         f"tarnwick: error writing /dev/full: {full}\n"),
        ("-n on a full device", ["-n", "/dev/full", "--stalemate", "g.pgn"], None,
         f"tarnwick: error writing /dev/full: {full}\n"),
        ("-l on a full device", ["-l", "/dev/full", "-o", "out.pgn", "g.pgn"], None,
         f"tarnwick: error writing /dev/full: {full}\n"),
        ("-L on a full device", ["-L", "/dev/full", "-o", "out.pgn", "g.pgn"], None,
         f"tarnwick: error writing /dev/full: {full}\n"),
        ("standard output on a full device", ["g.pgn"], "full",
         f"tarnwick: error writing standard output: {full}\n"),
        ("closed standard output", ["g.pgn"], "closed",
         "tarnwick: error writing standard output: Bad file descriptor\n"),
    ]
    for name, args, stdout, message in rows:
        with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
            with open(os.path.join(work, "g.pgn"), "wb") as handle:
                handle.write(GAME)
            # A whole game per flush at most: enough games that some are written before
            # the end, and the end's flush is checked too.
            kwargs = {}
            if stdout == "full":
                kwargs["stdout"] = open("/dev/full", "wb")
            elif stdout == "closed":
                kwargs["preexec_fn"] = lambda: os.close(1)
                kwargs["stdout"] = subprocess.DEVNULL
            else:
                kwargs["stdout"] = subprocess.PIPE
            proc = subprocess.run([program] + args, cwd=work, stderr=subprocess.PIPE,
                                  timeout=120, **kwargs)
            if "stdout" in kwargs and hasattr(kwargs["stdout"], "close"):
                kwargs["stdout"].close()
            stderr = proc.stderr.decode()
            check(name, proc.returncode == 1, f"status {proc.returncode}")
            check(name, stderr.endswith(message) and stderr.count("error writing") == 1,
                  f"stderr {stderr!r}")
            check(name, "matched out of" not in stderr, "a success line was written")

    # A numbered output file that is a full device (through a link), checked when the
    # next file replaces it and at the end.
    with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
        with open(os.path.join(work, "g.pgn"), "wb") as handle:
            handle.write(GAME * 3)
        os.symlink("/dev/full", os.path.join(work, "1.pgn"))
        proc = run(program, ["-s", "-#1", "g.pgn"], work)
        stderr = proc.stderr.decode()
        check("numbered file on a full device", proc.returncode == 1, f"status {proc.returncode}")
        check("numbered file on a full device",
              stderr == f"tarnwick: error writing 1.pgn: {full}\n", f"stderr {stderr!r}")
        check("numbered file on a full device",
              not os.path.exists(os.path.join(work, "2.pgn")), "the run went on after it")

    # A reader that goes away: the run ends quietly (by the pipe signal, or status 1 where
    # the signal is ignored), with no message and no crash.
    with tempfile.TemporaryDirectory(prefix="tarnwick-streams-") as work:
        with open(os.path.join(work, "big.pgn"), "wb") as handle:
            handle.write((GAME + b"\n") * 20000)
        proc = subprocess.Popen([program, "-s", "big.pgn"], cwd=work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.read(100)
        proc.stdout.close()
        stderr = proc.stderr.read().decode()
        status = proc.wait(timeout=120)
        check("reader gone", status in (1, -13), f"status {status}")
        check("reader gone", "error" not in stderr and "Sanitizer" not in stderr,
              f"stderr {stderr!r}")


def main():
    program = os.path.abspath(sys.argv[1])
    same_file_cases(program)
    write_failure_cases(program)
    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
