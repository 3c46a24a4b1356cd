#!/usr/bin/env python3
"""-a appends each game with one write, so that runs appending to one file at the same
time keep every game whole.

usage: test_appends.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def game(run, number):
    """A game of about 20 KB (a long comment of short words), named by its run and number;
    the program writes it back as it is, apart from the roster tags it adds."""
    words = " ".join(f"r{run}g{number}w{k}" for k in range(2000))
    return (f'[Event "run {run} game {number}"]\n[Result "1-0"]\n\n'
            f"1. e4 {{ {words} }} e5 1-0\n\n")


def games_of(text):
    """The games of a file written by the program, each starting with its Event tag and
    without the blank line that ends it."""
    parts = text.split('\n[Event "')
    return [game.rstrip("\n") for game in [parts[0]] + ['[Event "' + part for part in parts[1:]]]


def main():
    program = os.path.abspath(sys.argv[1])
    runs, per_run = 4, 60
    work = tempfile.mkdtemp(prefix="tarnwick-appends-")
    expected = {}
    for run in range(runs):
        with open(os.path.join(work, f"in{run}.pgn"), "w") as handle:
            handle.write("".join(game(run, n) for n in range(per_run)))
        # What one run alone appends: each of its games, as the program writes it.
        alone = subprocess.run([program, "-s", f"in{run}.pgn"], cwd=work, capture_output=True,
                               timeout=60)
        for text in games_of(alone.stdout.decode()):
            expected[text.split("\n", 1)[0]] = text

    # Several runs appending to one file at once.
    procs = [subprocess.Popen([program, "-s", "-a", "all.pgn", f"in{run}.pgn"], cwd=work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for run in range(runs)]
    statuses = [proc.wait(timeout=120) for proc in procs]
    check("concurrent appends", statuses == [0] * runs, f"statuses {statuses}")
    with open(os.path.join(work, "all.pgn")) as handle:
        written = games_of(handle.read())
    whole = [text for text in written if expected.get(text.split("\n", 1)[0]) == text]
    check("concurrent appends", len(written) == runs * per_run and len(whole) == len(written),
          f"{len(whole)} whole games of {len(written)}, {runs * per_run} expected")

    # What reaches the file: one write per game, in every output format.
    strace = shutil.which("strace")
    if strace is not None and subprocess.run([strace, "-o", "/dev/null", "true"],
                                             capture_output=True).returncode == 0:
        for args in ([], ["-Wepd"], ["-Wlalg"], ["-Wcm"], ["-7"]):
            name = "one write per game " + " ".join(args)
            trace = os.path.join(work, "trace.txt")
            # Sanitizer builds cannot check for leaks under a tracer.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            proc = subprocess.run([strace, "-o", trace, "-e", "trace=write", program, "-s"] +
                                  args + ["-a", "one.pgn", "in0.pgn"], cwd=work,
                                  capture_output=True, timeout=120, env=env)
            check(name, proc.returncode == 0, f"status {proc.returncode}")
            with open(trace) as handle:
                writes = sum(1 for line in handle if line.startswith("write(3,"))
            check(name, writes == per_run, f"{writes} writes for {per_run} games")
            os.remove(os.path.join(work, "one.pgn"))
    shutil.rmtree(work)
    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
