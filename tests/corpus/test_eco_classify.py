#!/usr/bin/env python3
"""ECO classification of the whole corpus with the shipped opening data agrees with an
independent classification, and -E splits the classified games by code.

1. Each file is written twice with variations left out (-V), so that only the main line
   classifies: without -e and with -e and the ECO file the build made from the shipped
   data. chessops replays the data's lines and each game's main line and applies the
   lookup rule (eco_check.mjs); the four opening tags tarnwick wrote must be the ones that
   rule gives, or the game's own tags when no line matches, for every game the library
   can replay.
2. With -E1, -E2 and -E3 over all files at once, each game goes to the file named after
   the first one, two or three letters and digits of its ECO tag (noeco.pgn for none):
   the files and their game counts follow from the tags written by the same run into one
   file, and together they hold exactly the games of that run.
Usage: test_eco_classify.py PROGRAM CORPUS_DIR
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
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "data", "openings")
ECO_TAG = re.compile(rb'^\[ECO "((?:[^"\\]|\\.)*)"\]$', re.M)


def games_of(text):
    """The games of a file tarnwick wrote: each starts with its Event tag."""
    return [g.strip(b"\n") for g in re.split(rb"\n\n(?=\[Event )", text) if g.strip()]


def eco_file_name(eco, level):
    """The -E file for a game with this ECO tag value (None when it has no ECO tag)."""
    if eco is None or not eco[:1].isalpha():
        return "noeco.pgn"
    kept = "".join(c for c in eco if c.isalnum() and c.isascii())[:level]
    return kept + ".pgn" if kept else "noeco.pgn"


def judge(folder, pairs, work):
    data = sorted(os.path.join(DATA, name) for name in os.listdir(DATA) if name.endswith(".tsv"))
    chunks = [pairs[i::WORKERS] for i in range(WORKERS)]
    procs = []
    for number, chunk in enumerate(chunks):
        if not chunk:
            continue
        listing = os.path.join(work, f"eco{number}.json")
        with open(listing, "w") as handle:
            json.dump({"data": data, "pairs": chunk}, handle)
        procs.append(subprocess.Popen(["node", os.path.join(folder, "eco_check.mjs"), listing],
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
    eco_file = os.path.join(os.path.dirname(os.path.abspath(program)), "eco.pgn")
    if not os.path.exists(eco_file):
        print(f"FAIL no ECO file beside the program ({eco_file})")
        sys.exit(1)
    folder = install(program)
    started = time.time()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-eco-") as work:
        def write(item):
            number, path = item
            plain = os.path.join(work, f"{number}.plain.pgn")
            classified = os.path.join(work, f"{number}.eco.pgn")
            first = run([program, "-s", "-V", "-o", plain, path])
            second = run([program, "-s", "-V", f"-e{eco_file}", "-o", classified, path])
            return (relative(path, corpus), plain, classified,
                    first.returncode, second.returncode)

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            written = list(pool.map(write, enumerate(files)))
        for name, _, _, first, second in written:
            if first != 0 or second != 0:
                failures += 1
                print(f"FAIL {name}: tarnwick exited {first} and {second}")
        reports = judge(folder, [list(w[:3]) for w in written], work)

        totals = collections.Counter()
        codes = collections.Counter()
        for report in sorted(reports, key=lambda r: r["name"]):
            totals.update(games=report["games"], classified=report["classified"],
                          unjudged=report["unjudged"], coincidences=report["coincidences"])
            codes.update(report["codes"])
            if report["mismatched"]:
                failures += 1
                print(f"FAIL {report['name']}: {report['mismatched']} games classified "
                      "otherwise than the rule gives")
                for mismatch in report["mismatches"]:
                    print(f"    {json.dumps(mismatch)}")
        judged = totals["games"] - totals["unjudged"]
        share = 100.0 * totals["classified"] / judged if judged else 0.0
        print(f"{totals['games']} games written, {judged} judged, {totals['classified']} "
              f"classified ({share:.1f}%), {totals['unjudged']} the library cannot replay")
        print(f"{totals['coincidences']} games get another line than they would if positions "
              "were compared by their placement of pieces rather than by their codes")
        print("most common codes: "
              + ", ".join(f"{code} {count}" for code, count in codes.most_common(10)))

        # All files read in one run, as -E reads them (a game left open at the end of one
        # file goes on in the next), classified into one file, and the file each game
        # belongs in at each level.
        listing = os.path.join(work, "files.txt")  # names may hold spaces
        with open(listing, "w") as handle:
            handle.write("".join(os.path.abspath(path) + "\n" for path in files))
        together = os.path.join(work, "together.pgn")
        runs = [([program, "-s", "-V", f"-e{eco_file}", "-o", together, "-f", listing], work)]
        for level in (1, 2, 3):
            folder_e = os.path.join(work, f"E{level}")
            os.makedirs(folder_e)
            runs.append(([program, "-s", "-V", f"-e{eco_file}", f"-E{level}", "-f", listing],
                         folder_e))
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            statuses = list(pool.map(lambda r: run(r[0], cwd=r[1]).returncode, runs))
        if statuses[0] != 0:
            failures += 1
            print(f"FAIL one run over all files: tarnwick exited {statuses[0]}")
        with open(together, "rb") as handle:
            games = games_of(handle.read())
        ecos = []
        for game in games:
            found = ECO_TAG.search(game)
            ecos.append(found.group(1).decode("latin-1") if found else None)
        for level in (1, 2, 3):
            folder_e = os.path.join(work, f"E{level}")
            if statuses[level] != 0:
                failures += 1
                print(f"FAIL -E{level}: tarnwick exited {statuses[level]}")
                continue
            expected = collections.Counter(eco_file_name(eco, level) for eco in ecos)
            found = {}
            split_games = collections.Counter()
            for name in os.listdir(folder_e):
                with open(os.path.join(folder_e, name), "rb") as handle:
                    in_file = games_of(handle.read())
                found[name] = len(in_file)
                split_games.update(in_file)
            if found != dict(expected):
                failures += 1
                wrong = sorted(set(found) ^ set(expected)) or sorted(
                    n for n in found if found[n] != expected[n])
                print(f"FAIL -E{level}: files or counts differ from the codes, e.g. {wrong[:5]}")
            if split_games != collections.Counter(games):
                failures += 1
                print(f"FAIL -E{level}: the files do not hold each game exactly once")
            print(f"-E{level}: {len(found)} files, {sum(found.values())} games")
    print(f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
