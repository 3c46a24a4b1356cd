#!/usr/bin/env python3
"""The ECO file made by the build from the shipped opening data is sound.

- Each data line becomes one line of the ECO file with the tags ECO, Opening, Variation and
  SubVariation (the name split at its first ":" and then at the first ", ", empty tags left
  out), in the order of the data files.
- Read as the ECO file, no line gives a message: every line replays and no two collide.
- Read as games with that ECO file, every line is classified as itself, so every line was
  stored and is found again.
- An ECO file of 100,000 lines, the shipped lines over and over, gives one collision
  report for every repeated line and keeps the first of each.
Usage: check_shipped_eco.py PROGRAM ECO_FILE DATA_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

OPENING_TAGS = ("ECO", "Opening", "Variation", "SubVariation")
TAG = re.compile(r'\[(\w+) "((?:[^"\\]|\\.)*)"\]')


def expected_lines(data_dir):
    lines = []
    for path in sorted(glob.glob(os.path.join(data_dir, "*.tsv"))):
        with open(path, encoding="utf-8") as handle:
            rows = handle.read().splitlines()
        for row in rows[1:] if rows and rows[0].startswith("eco\t") else rows:
            eco, name, moves = row.split("\t")
            opening, _, rest = name.partition(":")
            variation, _, subvariation = rest.partition(", ")
            tags = dict(zip(OPENING_TAGS, (eco, opening, variation, subvariation)))
            lines.append(({k: v.strip() for k, v in tags.items() if v.strip()}, moves.strip()))
    return lines


def opening_tags(text):
    return {name: value for name, value in TAG.findall(text) if name in OPENING_TAGS}


def main():
    program, eco_file, data_dir = sys.argv[1:4]
    failures = 0
    expected = expected_lines(data_dir)
    with open(eco_file, encoding="utf-8") as handle:
        written = handle.read().splitlines()
    if len(written) != len(expected):
        print(f"FAIL {len(written)} lines in the ECO file, {len(expected)} in the data")
        failures += 1
    for number, (line, (tags, moves)) in enumerate(zip(written, expected), 1):
        if opening_tags(line) != tags or not line.endswith(f"] {moves} *"):
            print(f"FAIL line {number}: {line!r}, expected {tags} and {moves!r}")
            failures += 1

    with tempfile.TemporaryDirectory(prefix="tarnwick-eco-") as work:
        out = os.path.join(work, "out.pgn")
        log = os.path.join(work, "log.txt")  # the progress line stays on standard error
        proc = subprocess.run([program, "-s", "-l", log, f"-e{eco_file}", "-o", out, eco_file],
                              capture_output=True, text=True, timeout=300)
        with open(log, encoding="utf-8", errors="replace") as handle:
            messages = handle.read()
        if proc.returncode != 0 or messages:
            print(f"FAIL reading the ECO file: status {proc.returncode}, messages:\n"
                  + messages[:2000])
            failures += 1
        with open(out, encoding="utf-8") as handle:
            games = [g for g in re.split(r"\n\n(?=\[)", handle.read()) if g.strip()]
    if len(games) != len(expected):
        print(f"FAIL {len(games)} lines classified, {len(expected)} expected")
        failures += 1
    for number, (game, (tags, _)) in enumerate(zip(games, expected), 1):
        if opening_tags(game) != tags:
            print(f"FAIL line {number} is classified {opening_tags(game)}, not as itself {tags}")
            failures += 1

    with tempfile.TemporaryDirectory(prefix="tarnwick-eco-") as work:
        big = os.path.join(work, "big.pgn")
        repeated = (written * (100000 // len(written) + 1))[:100000]
        with open(big, "w", encoding="utf-8") as handle:
            handle.write("".join(line + "\n" for line in repeated))
        log = os.path.join(work, "log.txt")
        out = os.path.join(work, "out.pgn")
        game = os.path.join(work, "game.pgn")
        with open(game, "w") as handle:
            handle.write("1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n")
        proc = subprocess.run([program, "-s", "-l", log, f"-e{big}", "-o", out, game],
                              capture_output=True, text=True, timeout=300)
        with open(log, encoding="utf-8", errors="replace") as handle:
            messages = handle.read().splitlines()
        collisions = [m for m in messages if m.startswith("ECO hash collision of ")]
        duplicates = messages.count("Possible duplicate move sequences.")
        wanted = len(repeated) - len(written)
        if (proc.returncode != 0 or len(collisions) != wanted or duplicates != wanted
                or len(messages) != 2 * wanted):
            print(f"FAIL 100,000 lines: status {proc.returncode}, {len(collisions)} collision "
                  f"reports of {wanted}, {len(messages)} message lines")
            failures += 1
        with open(out, encoding="utf-8") as handle:
            if '[ECO "C70"]' not in handle.read():
                print("FAIL 100,000 lines: the game is not classified by the first copy")
                failures += 1

    print(f"{len(expected)} opening lines checked; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
