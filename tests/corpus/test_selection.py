#!/usr/bin/env python3
"""Selection on real games equals an independent judgement.

Every game of the corpus that tarnwick accepts is first written, in SAN, to one file;
the selections are then made from that file, so that both sides see the same
games. Tag criteria that users type (a surname with -T, a date range, a rating floor, a
player by sound with -S, an ECO prefix, a result) must select exactly the games that a
reading of the tag sections here, with the matching rules written out below, selects.
Well-known openings given as -v lines, in order (-P) and in any order, must select
exactly the games whose main line starts with those moves according to an independent
rules library (chessops), which replays each game and writes its moves in SAN.
Usage: test_selection.py PROGRAM CORPUS_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import corpus_files, run

TAG_LINE = re.compile(r'^\[(\w+) "(.*)"\]$')


def split_games(text):
    """The games of a file tarnwick wrote: each starts with its Event tag after a blank line."""
    games = re.split(r"\n\n(?=\[Event \")", text.strip("\n"))
    return [game.strip("\n") for game in games if game.strip()]


def tags_of(game):
    tags = {}
    for line in game.split("\n"):
        match = TAG_LINE.match(line)
        if not match:
            break
        tags[match.group(1)] = match.group(2)
    return tags


def leading_number(text):
    match = re.match(r"\s*(\d+)", text)
    return int(match.group(1)) if match else None


def sound_code(name):
    """Letters coded by sound: vowels and h, w, y dropped without separating equal codes, an
    initial J or Y coded 7, at most 50 digits."""
    groups = {"bfpvw": "1", "cgkqsxz": "2", "t": "2", "d": "3", "l": "4", "mn": "5", "r": "6"}
    table = {letter: digit for letters, digit in groups.items() for letter in letters}
    code, last = "", " "
    if name[:1].upper() in ("J", "Y"):
        code, name = "7", name[1:]
    for ch in name:
        lower = ch.lower() if ch.isascii() else ""
        if not lower.isalpha():
            continue
        digit = table.get(lower)
        if digit is None or digit == last:
            continue
        code += digit
        last = digit
        if len(code) == 50:
            break
    return code


def year_between(date, low, high):
    """A year criterion holds for a date whose year cannot be read or is out of range."""
    year = leading_number(date)
    if year is None or not 101 <= year <= 2999:
        return True
    return low <= year < high


def either_rating(tags, floor):
    for tag in ("WhiteElo", "BlackElo"):
        if tag in tags:
            value = leading_number(tags[tag])
            if value is not None and value >= floor:
                return True
    return False


TAG_CASES = [
    ("White surname", ["-TwCarlsen"], None, lambda t: t["White"].startswith("Carlsen")),
    ("Black surname", ["-TbKasparov"], None, lambda t: t["Black"].startswith("Kasparov")),
    ("date range", [], 'Date >= "1990"\nDate < "2000"\n',
     lambda t: year_between(t["Date"], 1990, 2000)),
    ("rating floor", [], 'Elo >= "2700"\n', lambda t: either_rating(t, 2700)),
    ("player by sound", ["-S", "-TpKasparov"], None,
     lambda t: sound_code(t["White"]).startswith("2161")
     or sound_code(t["Black"]).startswith("2161")),
    ("ECO prefix", ["-TeB9"], None, lambda t: t.get("ECO", "").startswith("B9")),
    ("result", ["-Tr1-0"], None, lambda t: t["Result"].startswith("1-0")),
    ("White rating floor with a win", [], 'WhiteElo >= "2500"\nResult "1-0"\n',
     lambda t: "WhiteElo" in t and (leading_number(t["WhiteElo"]) or 0) >= 2500
     and t["Result"].startswith("1-0")),
]

OPENINGS = [
    ("Ruy Lopez", "1. e4 e5 2. Nf3 Nc6 3. Bb5"),
    ("Najdorf", "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6"),
    ("Queen's Gambit Declined", "1. d4 d5 2. c4 e6 3. Nc3 Nf6"),
    # Written without the check mark that the game's third move carries.
    ("Moscow Sicilian", "1. e4 c5 2. Nf3 d6 3. Bb5"),
]


def selected_indexes(all_games, chosen):
    """Positions in all_games of the chosen games, which must be a subsequence of them."""
    indexes, at = [], 0
    for game in chosen:
        while at < len(all_games) and all_games[at] != game:
            at += 1
        if at == len(all_games):
            return None
        indexes.append(at)
        at += 1
    return indexes


def select(program, work, args, source):
    target = os.path.join(work, "selected.pgn")
    proc = run([program, "-s"] + args + ["-o", target, source], cwd=work)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {proc.returncode}: {proc.stderr[:300]!r}")
    with open(target, encoding="latin-1") as handle:
        return split_games(handle.read())


def describe(all_games, indexes):
    return "; ".join(all_games[i].split("\n", 8)[4] + " " + all_games[i].split("\n", 8)[2]
                     for i in sorted(indexes)[:3])


def main():
    program, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    files = corpus_files(corpus)
    folder = install(program)
    started = time.time()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-selection-") as work:
        # Written twice: a game that has tags but no move text and no result is written
        # as a tag section alone, which reads back as part of the next game; the second
        # writing is a fixed point, whose games each read back as themselves.
        first = os.path.join(work, "first.pgn")
        everything = os.path.join(work, "all.pgn")
        for args in ([first] + files, [everything, first]):
            proc = run([program, "-s", "-o"] + args)
            if proc.returncode != 0:
                print(f"FAIL writing the accepted games: exit {proc.returncode}")
                sys.exit(1)
        with open(everything, encoding="latin-1") as handle:
            all_games = split_games(handle.read())
        all_tags = [tags_of(game) for game in all_games]
        print(f"{len(all_games)} accepted games")

        for name, args, criteria, rule in TAG_CASES:
            if criteria is not None:
                with open(os.path.join(work, "criteria.txt"), "w") as handle:
                    handle.write(criteria)
                args = args + ["-t", "criteria.txt"]
            expected = [i for i, tags in enumerate(all_tags) if rule(tags)]
            got = selected_indexes(all_games, select(program, work, args, everything))
            if got is None or got != expected:
                failures += 1
                missing = set(expected) - set(got or [])
                extra = set(got or []) - set(expected)
                print(f"FAIL {name} ({' '.join(args)}): {len(got or [])} selected, "
                      f"{len(expected)} expected; missing: {describe(all_games, missing)}; "
                      f"extra: {describe(all_games, extra)}")
            else:
                print(f"{name} ({' '.join(args)}): {len(got)} games")

        lines = [[move for move in text.split() if not move[0].isdigit()]
                 for _, text in OPENINGS]
        with open(os.path.join(work, "lines.json"), "w") as handle:
            json.dump(lines, handle)
        judge = subprocess.run(["node", os.path.join(folder, "opening_check.mjs"), everything,
                                os.path.join(work, "lines.json")],
                               capture_output=True, text=True, timeout=1200)
        if judge.returncode != 0:
            print(f"FAIL the opening judge exited {judge.returncode}: {judge.stderr[:300]}")
            sys.exit(1)
        verdict = json.loads(judge.stdout)
        if verdict["games"] != len(all_games):
            print(f"FAIL the judge read {verdict['games']} games, this script {len(all_games)}")
            sys.exit(1)
        # The lines are disjoint (no game can start with two of them, in either mode), so
        # one run per mode with every line checks each line's games and keeps the test
        # quick under the sanitizers.
        with open(os.path.join(work, "lines.txt"), "w") as handle:
            handle.write("".join(text + "\n" for _, text in OPENINGS))
        for mode, args, key in (("in order", ["-P"], "inOrder"), ("any order", [], "anyOrder")):
            for (name, _), found in zip(OPENINGS, verdict["lines"]):
                print(f"{name} {mode}: {len(found[key])} games by chessops")
            expected = sorted(set(i for found in verdict["lines"] for i in found[key]))
            got = selected_indexes(all_games,
                                   select(program, work, args + ["-v", "lines.txt"], everything))
            if got != expected:
                failures += 1
                missing = set(expected) - set(got or [])
                extra = set(got or []) - set(expected)
                print(f"FAIL openings {mode}: {len(got or [])} selected, {len(expected)} "
                      f"expected; missing: {describe(all_games, missing)}; "
                      f"extra: {describe(all_games, extra)}")
            else:
                print(f"openings {mode}: {len(got)} games")
    print(f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
