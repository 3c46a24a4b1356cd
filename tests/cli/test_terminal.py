#!/usr/bin/env python3
"""Standard input on a terminal, which the case tables cannot give: with no file named, one
line on standard error says that games are read from standard input, before any is read;
with standard input not a terminal, or a file named, that line is not written.

usage: test_terminal.py PROGRAM
"""
import os
import pty
import subprocess
import sys
import tempfile

NOTICE = (b"Reading games from standard input (the terminal): end them with Ctrl-D, "
          b"or name the files to read.\n")
GAME = b"1. e4 *\n"

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def run_on_terminal(program, args, cwd, typed):
    """Runs program with a terminal as standard input, types typed and then the end of input
    (Ctrl-D at the start of a line); returns the exit status, standard output and error."""
    leader, follower = pty.openpty()
    try:
        proc = subprocess.Popen([program] + args, cwd=cwd, stdin=follower,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(follower)
        follower = -1
        os.write(leader, typed + b"\x04")
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err
    finally:
        if follower >= 0:
            os.close(follower)
        os.close(leader)


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "g.pgn"), "wb") as handle:
            handle.write(GAME)

        status, out, err = run_on_terminal(program, ["-s", "--notags"], work, GAME)
        check("no file named, a terminal: the notice comes first", err.startswith(NOTICE),
              repr(err))
        check("no file named, a terminal: the notice once", err.count(NOTICE) == 1, repr(err))
        check("no file named, a terminal: the games typed are read", out == b"1. e4 *\n\n",
              repr(out))
        check("no file named, a terminal: status", status == 0, str(status))

        status, out, err = run_on_terminal(program, ["-s", "--notags", "g.pgn"], work, b"")
        check("a file named: no notice", NOTICE not in err, repr(err))
        check("a file named: its games", out == b"1. e4 *\n\n", repr(out))

        proc = subprocess.run([program, "-s", "--notags"], cwd=work, input=GAME,
                              capture_output=True, timeout=60)
        check("standard input not a terminal: no notice", proc.stderr == b"", repr(proc.stderr))
        check("standard input not a terminal: the games", proc.stdout == b"1. e4 *\n\n",
              repr(proc.stdout))

    for failure in failures:
        print("FAIL:", failure)
    print(f"{'ok' if not failures else str(len(failures)) + ' failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
