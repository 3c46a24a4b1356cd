#!/usr/bin/env python3
"""Gathers the fuzz targets' starting inputs into WORK/seeds-<target>: the seeds kept in
fuzz/seeds/<target>, the input files of the command-line case tables and the examples
(for the PGN run, behind its two option bytes), and up to a few small files of the
real-game corpus when it exists. Nothing gathered here is kept in the repository.

usage: gather_seeds.py WORK [CORPUS_DIR]
"""
import hashlib
import os
import re
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAX_SEED = 16 * 1024
MAX_CORPUS_FILES = 200


def save(directory, data):
    os.makedirs(directory, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(directory, name), "wb") as handle:
        handle.write(data)


def case_texts():
    """The text of every command-line case table, in name order."""
    cases = os.path.join(ROOT, "tests", "cli")
    for entry in sorted(os.listdir(cases)):
        if entry.endswith(".cases"):
            with open(os.path.join(cases, entry), encoding="utf-8", errors="surrogateescape") as f:
                yield f.read()


def case_files(pattern):
    """The bodies of the '--- file NAME' sections whose NAME matches pattern."""
    for text in case_texts():
        lines = text.split("\n")
        body = None
        for line in lines + ["=== end"]:
            if line.startswith("--- ") or line.startswith("=== "):
                if body is not None:
                    yield "".join(text + "\n" for text in body).encode("utf-8", "surrogateescape")
                body = None
                words = line.split()
                if line.startswith("--- file ") and len(words) > 2 and re.search(pattern, words[2]):
                    body = []
            elif body is not None:
                body.append(line)


def option_files(letter):
    """The bodies of the files a case names as the value of option -LETTER."""
    for text in case_texts():
        for case in text.split("\n=== ")[1:]:
            names = set()
            for line in case.split("\n"):
                if line.startswith("args: "):
                    words = line[len("args: "):].split()
                    for index, word in enumerate(words):
                        if word == "-" + letter and index + 1 < len(words):
                            names.add(words[index + 1])
                        elif word.startswith("-" + letter) and len(word) > 2:
                            names.add(word[2:])
            body = None
            for line in case.split("\n") + ["--- end"]:
                if line.startswith("--- "):
                    if body is not None:
                        yield "".join(text + "\n" for text in body).encode("utf-8", "surrogateescape")
                    words = line.split()
                    body = [] if line.startswith("--- file ") and len(words) > 2 and words[2] in names else None
                elif body is not None:
                    body.append(line)


def option_values(letter):
    """The values the cases give option -LETTER on their command lines."""
    cases = os.path.join(ROOT, "tests", "cli")
    for entry in sorted(os.listdir(cases)):
        if entry.endswith(".cases"):
            with open(os.path.join(cases, entry), encoding="utf-8", errors="surrogateescape") as f:
                for line in f:
                    if line.startswith("args: "):
                        for word in line.split()[1:]:
                            if word.startswith("-" + letter) and len(word) > 2:
                                yield word[2:].encode("utf-8", "surrogateescape")


def main():
    work = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else None
    for kept in os.listdir(os.path.join(ROOT, "fuzz", "seeds")):
        target = os.path.join(work, "seeds-" + kept)
        shutil.rmtree(target, ignore_errors=True)
        source = os.path.join(ROOT, "fuzz", "seeds", kept)
        for name in os.listdir(source):
            with open(os.path.join(source, name), "rb") as handle:
                save(target, handle.read())

    games = [data for data in case_files(r"\.pgn$")]
    for name in os.listdir(os.path.join(ROOT, "examples")):
        with open(os.path.join(ROOT, "examples", name), "rb") as handle:
            games.append(handle.read())
    if corpus and os.path.isdir(corpus):
        found = 0
        for directory, _, names in sorted(os.walk(corpus)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                if name.endswith(".pgn") and os.path.getsize(path) <= MAX_SEED:
                    with open(path, "rb") as handle:
                        games.append(handle.read())
                    found += 1
                if found >= MAX_CORPUS_FILES:
                    break
            if found >= MAX_CORPUS_FILES:
                break
    # The PGN run's first two bytes pick the notation and the options: spread them.
    for number, game in enumerate(games):
        if len(game) <= MAX_SEED:
            save(os.path.join(work, "seeds-pgn"), bytes([number % 256, (number * 37) % 256]) + game)
    for roster in case_files(r"roster|order"):
        save(os.path.join(work, "seeds-roster"), roster)
    for arguments in option_files("A"):
        save(os.path.join(work, "seeds-argsfile"), arguments)
    # The -T target's first byte chooses -S (when odd).
    for value in option_values("T"):
        save(os.path.join(work, "seeds-tagarg"), b"\0" + value)
        save(os.path.join(work, "seeds-tagarg"), b"\1" + value)
    for positions in option_files("x"):
        for line in positions.split(b"\n"):
            if line.strip():
                save(os.path.join(work, "seeds-positions"), line)


if __name__ == "__main__":
    main()
