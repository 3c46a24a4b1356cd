#!/usr/bin/env python3
"""The SAN that tarnwick writes is standard SAN: every corpus file is written in SAN, and
an independent rules library (chessops, through san_check.mjs) reads every move of the
output back in its position and must write exactly the same text for it.

A move that tarnwick cannot play (an illegal move in a variation) is written as it was
read, and so is what follows it; san_check.mjs stops at such a move, and each one must be
a move that tarnwick itself reported with "Failed to rewrite move".
Usage: test_san_standard.py PROGRAM CORPUS_DIR
"""
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import corpus_files, relative, run

WORKERS = 3
REWRITE_FAILED = re.compile(rb"^Failed to rewrite move \d+\.+ (\S+) in the game:$", re.M)


def write_san(program, source, target):
    """Writes source in SAN; returns the exit status and the moves tarnwick could not
    rewrite."""
    proc = run([program, "-s", "-o", target, source])
    failed = collections.Counter(m.decode("latin-1") for m in REWRITE_FAILED.findall(proc.stderr))
    return proc.returncode, failed


def check(folder, outputs):
    """Runs san_check.mjs over the outputs in WORKERS node processes; a report per file."""
    procs = [subprocess.Popen(["node", os.path.join(folder, "san_check.mjs")] + outputs[i::WORKERS],
                              stdout=subprocess.PIPE, text=True)
             for i in range(WORKERS) if outputs[i::WORKERS]]
    reports = {}
    for proc in procs:
        out, _ = proc.communicate(timeout=1200)
        if proc.returncode not in (0, 1):
            print(f"FAIL san_check.mjs exited {proc.returncode}")
            sys.exit(1)
        for line in out.splitlines():
            report = json.loads(line)
            reports[report["file"]] = report
    return reports


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    files = corpus_files(corpus)
    folder = install(program)
    started = time.time()
    failures = 0
    totals = collections.Counter()
    with tempfile.TemporaryDirectory(prefix="tarnwick-san-") as work:
        outputs = [os.path.join(work, f"{number}.pgn") for number in range(len(files))]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            written = list(pool.map(write_san, [program] * len(files), files, outputs))
        reports = check(folder, outputs)
    for path, output, (status, failed) in zip(files, outputs, written):
        name = relative(path, corpus)
        report = reports[output]
        for key in ("games", "moves", "badstart", "mismatches"):
            totals[key] += report[key]
        totals["kept as read"] += len(report["unplayable"])
        problems = []
        if status != 0:
            problems.append(f"tarnwick exited {status}")
        if report["mismatches"]:
            problems.append(f"{report['mismatches']} moves not in standard SAN: " + ", ".join(
                f"game {bad['game']} {bad['san']!r} should be {bad['wanted']!r}"
                for bad in report["bad"][:5]))
        unexplained = collections.Counter(report["unplayable"]) - failed
        if unexplained:
            problems.append("moves chessops cannot play that tarnwick did not report: "
                            + ", ".join(sorted(unexplained)))
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
    print(f"{totals['games']} games, {totals['moves']} moves checked, "
          f"{totals['kept as read']} illegal moves kept as read, "
          f"{totals['badstart']} games from a FEN chessops refuses (not checked); "
          f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
