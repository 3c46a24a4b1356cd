#!/usr/bin/env python3
"""Every Chess960 game of the corpus that an independent rules library (chessops, which
castles by the Chess960 rules) plays to the end is written by tarnwick, with the same SAN
and check marks as the library's for every move, and the same final position (its FEN
comment, -F), with the castling rights in the style of the game's own FEN.

The games are those whose Variant tag names Chess960, and those with no Variant tag whose
FEN has file letters among its castling rights. Prints the counts per file.
Usage: test_chess960.py PROGRAM CORPUS_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import SKIP, corpus_files, relative, run

# A file is judged when a tag in it may make a game Chess960.
CANDIDATE = re.compile(rb'^\[(?:Variant "(?:chess ?960|fischer?random|frc)"|FEN "[^"]* [wb] '
                       rb'[KQkq]*[A-Ha-h])', re.M | re.I)


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    files = [path for path in corpus_files(corpus)
             if CANDIDATE.search(open(path, "rb").read())]
    if not files:
        print("no Chess960 games in the corpus: skipped")
        sys.exit(SKIP)
    folder = install(program)
    started = time.time()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-960-") as work:
        triples = [(relative(path, corpus), path, os.path.join(work, f"{number}.pgn"))
                   for number, path in enumerate(files)]
        for name, source, written in triples:
            proc = run([program, "-s", "-F", "-o", written, source])
            if proc.returncode != 0:
                failures += 1
                print(f"FAIL {name}: tarnwick exited {proc.returncode}")
        listing = os.path.join(work, "list.json")
        with open(listing, "w") as handle:
            json.dump(triples, handle)
        proc = subprocess.run(["node", os.path.join(folder, "chess960_check.mjs"), listing],
                              capture_output=True, text=True, timeout=1200)
        if proc.returncode != 0:
            print(f"FAIL chess960_check.mjs exited {proc.returncode}\n{proc.stderr}")
            sys.exit(1)
        reports = [json.loads(line) for line in proc.stdout.splitlines()]
    totals = {"games": 0, "accepted": 0, "written": 0, "same": 0}
    for report in reports:
        for key in totals:
            totals[key] += report[key]
        print(f"{report['name']}: {report['games']} Chess960 games, {report['accepted']} played "
              f"by chessops, {report['written']} written, {report['same']} the same")
        if report["missing"] or report["differ"]:
            failures += 1
            for text in report["missing"][:5]:
                print(f"    FAIL not written: {text!r}")
            for game in report["differ"][:5]:
                print(f"    FAIL {game['why']}: {game['text']!r}")
    print(f"{totals['games']} Chess960 games, {totals['accepted']} played by chessops, "
          f"{totals['written']} written, {totals['same']} the same; "
          f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
