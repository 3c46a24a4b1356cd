#!/usr/bin/env python3
"""Every legal game of the corpus is accepted: an independent rules library (chessops)
replays the main line of each game of each file under the rules of standard chess, and
every game it plays to the end, closed by a result, must be among the games tarnwick
writes, which are the games whose moves it replayed without error. Games are matched on
their start position and main-line moves.

Games that tarnwick may reject: those with a Variant tag other than standard chess, with
Chess960 castling (test_chess960.py judges those by the Chess960 rules), with a move the
library cannot play, or with a FEN it refuses. Files
where legal games are rejected for a reason found in the file itself (text this reader
does not take as PGN splits the game) are listed in KNOWN with the count and the reason.
The other way round, every game of standard chess that tarnwick writes must be playable by
the library: an illegal move accepted is a fault too.
Usage: test_replay_legal.py PROGRAM CORPUS_DIR
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import corpus_files, relative, run

WORKERS = 3

# File -> (legal games rejected, why). Each reason was found in the file.
KNOWN = {
    "pgn4web/chess-informant-sample.pgn":
        (4, "variations opening with a NAG ('($142 38... b5'): the game ends there "
            "without a result and is handled without its moves"),
    "pgn4web/test.pgn":
        (5, "malformed on purpose: a ';' comment whose words are read as moves, variations "
            "opening with a NAG or with '*', a variation holding only an empty variation"),
    "pgnlearn/OpenRating.pgn":
        (3, "a move number with no move before a comment ('142. ... {0-1 White forfeits "
            "on time} 143. Qd6') ends the game without a result"),
}


def write_accepted(program, source, target):
    proc = run([program, "-s", "-o", target, source])
    return proc.returncode


def judge(folder, triples):
    """Runs the checker over the triples in WORKERS node processes; one report per file."""
    chunks = [triples[i::WORKERS] for i in range(WORKERS)]
    procs = []
    for number, chunk in enumerate(chunks):
        if not chunk:
            continue
        listing = os.path.join(os.path.dirname(chunk[0][2]), f"list{number}.json")
        with open(listing, "w") as handle:
            json.dump(chunk, handle)
        procs.append(subprocess.Popen(["node", os.path.join(folder, "replay_check.mjs"), listing],
                                      stdout=subprocess.PIPE, text=True))
    reports = []
    for proc in procs:
        out, _ = proc.communicate(timeout=1200)
        if proc.returncode != 0:
            print(f"FAIL the checker exited {proc.returncode}")
            sys.exit(1)
        reports += [json.loads(line) for line in out.splitlines()]
    return reports


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    files = corpus_files(corpus)
    folder = install(program)
    started = time.time()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-replay-") as work:
        triples = [(relative(path, corpus), path, os.path.join(work, f"{number}.pgn"))
                   for number, path in enumerate(files)]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            statuses = list(pool.map(lambda t: write_accepted(program, t[1], t[2]), triples))
        for (name, _, _), status in zip(triples, statuses):
            if status != 0:
                failures += 1
                print(f"FAIL {name}: tarnwick exited {status}")
        reports = judge(folder, triples)
    totals = {}
    for report in sorted(reports, key=lambda r: r["name"]):
        name = report["name"]
        for kind, count in report["counts"].items():
            totals[kind] = totals.get(kind, 0) + count
        rejected = report["rejected"]
        expected, why = KNOWN.get(name, (0, None))
        if len(rejected) != expected:
            failures += 1
            print(f"FAIL {name}: {len(rejected)} legal games rejected, expected {expected}"
                  + (f" ({why})" if why else ""))
            for game in rejected[:5]:
                print(f"    game {game['index']} ({game['ply']} plies): {game['text'][:120]!r}")
        # A written game of standard chess holds only moves tarnwick found legal; the
        # library must play them too, unless it refuses the start position itself.
        for game in report["unplayable"]:
            if game["status"] == "illegal":
                failures += 1
                print(f"FAIL {name}: written game {game['index']} has a move chessops cannot "
                      f"play after {game['ply']} plies: {game['san']}")
            else:
                print(f"note {name}: written game {game['index']} starts from a FEN that "
                      "chessops refuses")
    print(f"{sum(totals.values())} games judged: "
          + ", ".join(f"{count} {kind}" for kind, count in sorted(totals.items()))
          + f"; {time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
