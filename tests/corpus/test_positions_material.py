#!/usr/bin/env python3
"""Selection by positions reached, board patterns and material, judged on the corpus.

Every game tarnwick accepts from the corpus is gathered into one file (variations dropped,
so only main lines count), each game tagged with an id. tarnwick then selects from it by
positions given as move lines (-x), by board patterns (FENPattern criteria of a -t file)
and by material descriptions (-z). An independent rules library (chessops) replays every
game itself and says which games each criterion must keep: exactly those, no more and no
fewer, must be the games tarnwick writes. Games the library cannot replay under standard
rules (variants, FEN starts it refuses) are left out on both sides.
Usage: test_positions_material.py PROGRAM CORPUS_DIR
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import corpus_files, run

WORKERS = 3

NAJDORF = "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6"
BERLIN = "1. e4 e5 2. Nf3 Nc6 3. Bb5 Nf6 4. O-O Nxe4"
QGD = "1. d4 d5 2. c4 e6"
# 31 half-moves: raises the search depth to 16 + 4 = 20; it ends in a placement (White's
# knight back on g1, Black's on f6) that games hardly ever reach.
DEPTH_20 = " ".join(["Nf3 Nf6 Ng1 Ng8"] * 7 + ["Nf3 Nf6 Ng1"])

LINES = {
    "Najdorf, Berlin, QGD": [NAJDORF, BERLIN, QGD],
    "Najdorf, Berlin, QGD to move 20": [NAJDORF, BERLIN, QGD, DEPTH_20],
}

NO_WHITE_PAWN_CE = "??[^P]?[^P]???"
PATTERNS = {
    "castled king on g1 behind f2 g2 h2": ["*/*/*/*/*/*/*PPP/*K?"],
    "kings, bishops and pawns only": ["/".join(["[^QRNqrn]" * 8] * 8)],
    "isolated white d-pawn on d4": [
        "*/" + "/".join([NO_WHITE_PAWN_CE] * 3) + "/??[^P]P[^P]???/"
        + "/".join([NO_WHITE_PAWN_CE] * 2) + "/*"
    ],
    "rooks at home, kings uncastled": ["r3k2r/*/*/*/*/*/*/R3K2R", "r!!!k!!r/*/*/*/*/*/*/A3K2A"],
}

ENDINGS = {
    "KR K": ["KR K"],
    "KQ KR": ["KQ KR"],
    "rook endings with pawns": ["KRP* KRP*"],
    "one minor piece each, any pawns": ["KLP* KLP*"],
}


def accepted_games(program, files, work):
    """One file of every game tarnwick accepts, each with a [CheckId] tag after its Event."""
    def write(numbered):
        number, path = numbered
        target = os.path.join(work, f"accepted{number}.pgn")
        proc = run([program, "-s", "-V", "-o", target, path])
        return target, proc.returncode, path

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(write, enumerate(files)))
    base = os.path.join(work, "base.pgn")
    count = 0
    with open(base, "wb") as out:
        for target, status, path in results:
            if status != 0:
                print(f"FAIL tarnwick exited {status} on {path}")
                sys.exit(1)
            with open(target, "rb") as handle:
                for line in handle:
                    out.write(line)
                    if line.startswith(b"[Event "):
                        count += 1
                        out.write(b'[CheckId "%d"]\n' % count)
    return base, count


def kept_ids(path):
    with open(path, "rb") as handle:
        return set(re.findall(rb'^\[CheckId "(\d+)"\]', handle.read(), re.M))


def select(program, work, base, name, options):
    """The ids of the games tarnwick keeps with the options, or None when it refuses them."""
    target = os.path.join(work, re.sub(r"\W+", "_", name) + ".kept.pgn")
    proc = run([program, "-s", "-V", *options, "-o", target, base])
    if proc.returncode != 0:
        return None, proc.stderr.decode("latin-1")
    return {i.decode() for i in kept_ids(target)}, ""


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    files = corpus_files(corpus)
    folder = install(program)
    started = time.time()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-positions-") as work:
        base, count = accepted_games(program, files, work)
        criteria_file = os.path.join(work, "criteria.json")
        with open(criteria_file, "w") as handle:
            json.dump({"games": base, "lines": LINES, "patterns": PATTERNS,
                       "endings": ENDINGS}, handle)
        judge = subprocess.Popen(["node", os.path.join(folder, "position_check.mjs"), criteria_file],
                                 stdout=subprocess.PIPE, text=True)

        runs = {}
        for name, lines in LINES.items():
            path = os.path.join(work, re.sub(r"\W+", "_", name) + ".positions")
            with open(path, "w") as handle:
                handle.write("\n".join(lines) + "\n")
            runs[name] = ["-x", path]
        for name, patterns in PATTERNS.items():
            path = os.path.join(work, re.sub(r"\W+", "_", name) + ".tags")
            with open(path, "w") as handle:
                handle.writelines(f'FENPattern "{p}"\n' for p in patterns)
            runs[name] = ["-t", path]
        for name, lines in ENDINGS.items():
            path = os.path.join(work, re.sub(r"\W+", "_", name) + ".endings")
            with open(path, "w") as handle:
                handle.write("\n".join(lines) + "\n")
            runs[name] = ["-z", path]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            kept = dict(zip(runs, pool.map(lambda n: select(program, work, base, n, runs[n]),
                                           runs)))

        out, _ = judge.communicate(timeout=1800)
        if judge.returncode != 0:
            print(f"FAIL the checker exited {judge.returncode}")
            sys.exit(1)
        verdict = json.loads(out)
    skipped = set(verdict["skipped"])
    fen_starts = set(verdict["fenStarts"])
    print(f"{count} games accepted, {count - len(skipped)} replayed by chessops")
    for name in runs:
        ids, refusal = kept[name]
        expected = set(verdict["matches"][name])
        if ids is None:
            if name in PATTERNS and "-t is not available" in refusal:
                print(f"note {name}: tag criteria files are not available yet; not judged")
                continue
            failures += 1
            print(f"FAIL {name}: tarnwick refused the criterion: {refusal.strip()[:200]}")
            continue
        ids -= skipped
        missing = sorted(expected - ids, key=int)
        extra = sorted(ids - expected, key=int)
        print(f"{name}: {len(expected)} games expected ({len(expected & fen_starts)} from a FEN), "
              f"{len(ids)} kept")
        if missing or extra:
            failures += 1
            print(f"FAIL {name}: {len(missing)} games missing (ids {missing[:10]}), "
                  f"{len(extra)} games too many (ids {extra[:10]})")
    print(f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
